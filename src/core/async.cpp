#include "core/async.h"

#include "core/error_sink.h"

#include <stdexcept>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString area, QString operationId)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        reportFailure(error, area, operationId);
    } catch (...) {
        reportFailure(std::runtime_error("Unknown failure"), area, operationId);
    }
}

} // namespace

void detach(QCoro::Task<> task, const QString &area, const QString &operationId)
{
    guarded(std::move(task), area, operationId);
}
