#include "core/worker_thread.h"

#include <QThread>
#include <exception>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

struct Outcome {
    std::exception_ptr failure;
};

} // namespace

QCoro::Task<> runOnWorkerThread(std::function<void()> work)
{
    auto outcome = std::make_shared<Outcome>();
    QThread *thread = QThread::create([work = std::move(work), outcome] {
        try {
            work();
        } catch (...) {
            outcome->failure = std::current_exception();
        }
    });
    // Connected before the start, so "finished" cannot be missed; it arrives here as
    // a queued event, ahead of the deletion queued by the second connection.
    auto done = qCoro(thread, &QThread::finished);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_await std::move(done);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
}
