#include "features/sftp/sftp_pipeline.h"

#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

SftpPipeline::SftpPipeline(int maxItems, qint64 maxBytes) : _maxItems(maxItems), _maxBytes(maxBytes) {}

SftpPipeline::~SftpPipeline() = default;

bool SftpPipeline::hasRoom(qint64 bytes) const
{
    return _running == 0 || (_running < _maxItems && _bytes + bytes <= _maxBytes);
}

QCoro::Task<bool> SftpPipeline::start(qint64 bytes, std::function<QCoro::Task<>()> work)
{
    while (!_failure && !hasRoom(bytes))
        co_await qCoro(this, &SftpPipeline::ended);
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
    if (guard.cancelled())
        co_return;
    if (failure && !_failure)
        _failure = failure;
    --_running;
    _bytes -= bytes;
    emit ended();
}

QCoro::Task<> SftpPipeline::finish()
{
    bool waited = false;
    while (_running > 0) {
        waited = true;
        co_await qCoro(this, &SftpPipeline::ended);
    }
    // Resumed inside the last item's signal: leave it before the caller drops the pipeline.
    if (waited)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (_failure)
        std::rethrow_exception(_failure);
}
