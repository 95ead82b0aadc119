#pragma once

// The app's client of the local PTY channel ("tarvex/local_pty"). Events arrive on
// eventStream() as maps with "id" and "data".
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class LocalPtyChannel;

class LocalPtyService {
public:
    static QCoro::Task<> start(QString id, int cols, int rows);
    static QCoro::Task<> write(QByteArray data, QString id);
    static QCoro::Task<> resize(int cols, QString id, int rows);
    static QCoro::Task<> stop(QString id);
    // The shared event stream: connect to LocalPtyChannel::event.
    static LocalPtyChannel &eventStream();
};
