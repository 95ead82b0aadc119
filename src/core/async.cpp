#include "core/async.h"

#include "services/sentry_reporter.h"

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString area, QString operationId)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        SentryReporter::captureCaught(error, area, operationId);
    } catch (...) {
        SentryReporter::captureCaught(std::runtime_error("Unknown failure"), area, operationId);
    }
}

} // namespace

void detach(QCoro::Task<> task, const QString &area, const QString &operationId)
{
    guarded(std::move(task), area, operationId);
}
