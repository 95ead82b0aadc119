#pragma once

#include <QThread>

// The thread of one ConnectionWorker. Its loop is ended by `quit()` called directly from
// the stopping thread, never by an event: once QCoreApplication's destructor has begun,
// Qt drops every event delivered on a thread like this one, so a queued quit would never
// arrive and the thread pool's wait at exit would hang. After the loop the commands
// posted before the stop are run (while the application lives) and the worker is deleted
// here, on its own thread, without waiting for a deferred delete.
class ConnectionThread : public QThread {
public:
    explicit ConnectionThread(QObject *worker) : _worker(worker) {}

protected:
    void run() override;

private:
    QObject *_worker;
};
