#pragma once

// The app's client of the local PTY channel ("tarvex/local_pty"). Events arrive on
// eventStream() as maps with "id" and "data"; a terminal session takes the typed
// shell object from session() instead.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class LocalPtyChannel;
class LocalPtySession;

class LocalPtyService {
public:
    explicit LocalPtyService(LocalPtyChannel &channel) : _channel(channel) {}

    QCoro::Task<> start(QString id, int cols, int rows);
    QCoro::Task<> write(QByteArray data, QString id);
    QCoro::Task<> resize(int cols, QString id, int rows);
    QCoro::Task<> stop(QString id);
    // Ends every shell and waits until each has exited (the app's exit).
    QCoro::Task<> endAll();
    LocalPtyChannel &eventStream() { return _channel; }
    // The shell running for the id, or null.
    LocalPtySession *session(const QString &id) const;

private:
    QCoro::Task<> call(QString method, QVariantMap arguments);

    LocalPtyChannel &_channel;
};
