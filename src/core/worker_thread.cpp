/*
 * Moves a job to the shared thread pool while the awaiting coroutine waits on a QFuture that the
 * job finishes.
 */
#include "core/worker_thread.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

QCoro::Task<> runOnWorkerThread(std::function<void()> work)
{
    auto failure = std::make_shared<std::exception_ptr>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([work = std::move(work), failure, promise] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
        // Reached after a throw too, with `*failure` already set; without it the await below would
        // never end.
        promise->finish();
    });
    co_await done;
    if (*failure)
        std::rethrow_exception(*failure);
}
