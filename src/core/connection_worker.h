#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// One long-lived connection (an SSH session and its channels): a worker object of type
// Worker (a QObject) living on a thread of its own, so that blocking calls of the
// connection never hold the UI thread.
// - Commands are the worker's methods, posted with `post`: they run on the worker's
//   thread one after another, in the order posted. Nobody calls the worker directly.
// - Results and events are the worker's signals. Connected from another thread they
//   arrive there as queued calls, in the order emitted; their argument types must be
//   known to Qt's meta-type system.
// - `stop` (or the destructor) runs the commands already posted, ends the thread and
//   waits for it; the worker is deleted on its own thread, so it closes its
//   connection there.
template <typename Worker>
class ConnectionWorker {
    static_assert(std::is_base_of_v<QObject, Worker>, "the worker is a QObject");

public:
    // Builds the worker from the arguments and starts its thread, named for debuggers.
    template <typename... Args>
    explicit ConnectionWorker(const QString &threadName, Args &&...args)
        : _thread(std::make_unique<QThread>()), _worker(new Worker(std::forward<Args>(args)...))
    {
        _thread->setObjectName(threadName);
        _worker->moveToThread(_thread.get());
        QObject::connect(_thread.get(), &QThread::finished, _worker, &QObject::deleteLater);
        _thread->start();
    }
    ConnectionWorker(const ConnectionWorker &) = delete;
    ConnectionWorker &operator=(const ConnectionWorker &) = delete;
    ~ConnectionWorker() { stop(); }

    // For connecting to its signals only; gone after stop.
    Worker *worker() const { return _worker; }
    bool running() const { return _worker != nullptr; }

    // Posts a command with its arguments, copied now; ignored after stop.
    template <typename... Params, typename... Args>
    void post(void (Worker::*command)(Params...), Args &&...args)
    {
        if (!_worker)
            return;
        QMetaObject::invokeMethod(
            _worker,
            [worker = _worker, command, arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
                std::apply([&](auto &...values) { (worker->*command)(std::move(values)...); }, arguments);
            },
            Qt::QueuedConnection);
    }

    // Runs the commands posted so far, ends the thread and waits for it.
    void stop()
    {
        if (!_worker)
            return;
        QThread *thread = _thread.get();
        QMetaObject::invokeMethod(_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
        _worker = nullptr;
        // Once the application object is being destroyed, Qt delivers no more posted
        // events, so the queued quit may never run: then the thread is told directly.
        while (!thread->wait(kStopPollMs)) {
            if (!QCoreApplication::instance())
                thread->quit();
        }
    }

private:
    static constexpr int kStopPollMs = 200;

    std::unique_ptr<QThread> _thread;
    Worker *_worker;
};
