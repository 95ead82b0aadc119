#pragma once

// The native side of the local PTY channel: one shell in a pseudo-terminal per id.
// Output leaves as events {"id": text, "data": bytes}.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <memory>

class QSocketNotifier;

class LocalPtyChannel : public QObject {
    Q_OBJECT
public:
    explicit LocalPtyChannel(QObject *parent = nullptr);
    ~LocalPtyChannel() override;

    // The process-wide channel the local shells share.
    static LocalPtyChannel &instance();

    // Handles "start", "write", "resize" and "stop"; throws StateError on failure.
    QVariant invoke(const QString &method, const QVariantMap &arguments);

    bool isRunning(const QString &id) const { return _sessions.contains(id); }
    qint64 processId(const QString &id) const;
    // Stops reading a shell's output while its reader is behind (flow control).
    void setOutputPaused(const QString &id, bool paused);

signals:
    void event(const QVariantMap &event);

private:
    struct Session;
    void start(const QString &id, int cols, int rows);
    void write(const QString &id, const QByteArray &data);
    void resize(const QString &id, int cols, int rows);
    void stop(const QString &id);
    void readOutput(const QString &id);
    void flushInput(Session &session);
    void endSession(const QString &id, bool terminate);

    QHash<QString, std::shared_ptr<Session>> _sessions;
};
