/*
 * Admits work items against a count and a byte budget. start() charges both before launching
 * run(), which gives the charge back when an uncancelled item ends and wakes the coroutines parked
 * in start() and finish(); these then check their conditions again, since another waiter may have
 * taken the room first.
 */
#include "features/sftp/sftp_pipeline.h"

#include <QTimer>

SftpPipeline::SftpPipeline(int maxItems, qint64 maxBytes) : _maxItems(maxItems), _maxBytes(maxBytes) {}

SftpPipeline::~SftpPipeline() = default;

bool SftpPipeline::hasRoom(qint64 bytes) const
{
    // An idle pipeline takes an item of any size; otherwise one larger than _maxBytes would wait
    // forever.
    return _running == 0 || (_running < _maxItems && _bytes + bytes <= _maxBytes);
}

QCoro::Task<bool> SftpPipeline::start(qint64 bytes, std::function<QCoro::Task<>()> work)
{
    while (!_failure && !hasRoom(bytes))
        co_await ItemEnded{this};
    if (_failure)
        co_return false;
    ++_running;
    _bytes += bytes;
    _scope.start(run(bytes, std::move(work)), QStringLiteral("sftp"), QStringLiteral("sftp.pipelineItem"));
    co_return true;
}

QCoro::Task<> SftpPipeline::run(qint64 bytes, std::function<QCoro::Task<>()> work)
{
    const TaskScope::Guard guard = _scope.guard();
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled item leaves here without touching the pipeline's members.
    if (guard.cancelled())
        co_return;
    if (failure && !_failure)
        _failure = failure;
    --_running;
    _bytes -= bytes;
    // The waiter goes on from the event loop: it may end the pipeline, which this frame
    // must not be inside of then.
    for (const std::coroutine_handle<> waiter : std::exchange(_waiters, {}))
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
}

QCoro::Task<> SftpPipeline::finish()
{
    while (_running > 0)
        co_await ItemEnded{this};
    if (_failure)
        std::rethrow_exception(_failure);
}
