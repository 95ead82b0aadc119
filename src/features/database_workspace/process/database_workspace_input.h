#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Lines of a file descriptor (the workspace's standard input) as they arrive, read from the
// event loop: split at LF, CR or CRLF (also when a CR ends one read and its LF opens the
// next), each decoded as strict UTF-8. A malformed line, or one longer than kMaxLineBytes,
// ends the reading with failed(): what the app sends (a profile and its settings) is far
// smaller, and an endless line must not grow the process without bound.
class DatabaseWorkspaceInput : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    explicit DatabaseWorkspaceInput(int fd, QObject *parent = nullptr);

    // Splits bytes as the reader does; for the reader and its tests.
    void feed(const QByteArray &bytes);
    void finish();

signals:
    void line(const QString &text);
    void ended();
    void failed(const QString &message);

private:
    void readAvailable();
    void emitLine(const QByteArray &bytes);
    void stop();

    int _fd;
    QSocketNotifier *_notifier = nullptr;
    QByteArray _pending;
    bool _afterCr = false;
    bool _stopped = false;
};
