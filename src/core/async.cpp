/*
 * Gives failures of coroutine tasks a defined end: reported for detached work, rethrown to the
 * awaiter for a pair.
 */
#include "core/async.h"

#include "core/error_sink.h"

#include <stdexcept>

// The strings are taken by value because the coroutine may outlive the caller's references.
QCoro::Task<> reportingFailure(QCoro::Task<> task, QString area, QString operationId)
{
    try {
        co_await std::move(task);
    } catch (const TaskCancelled &) {
        // Its owner went or cancelled it: nothing to report.
    } catch (const std::exception &error) {
        reportFailure(error, area, operationId);
    } catch (...) {
        reportFailure(std::runtime_error("Unknown failure"), area, operationId);
    }
}

QCoro::Task<> bothOf(QCoro::Task<> first, QCoro::Task<> second)
{
    std::exception_ptr failure;
    try {
        co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(second);
    } catch (...) {
        // When both fail, the first argument's failure wins, even if the second failed earlier.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void detach(QCoro::Task<> task, const QString &area, const QString &operationId)
{
    reportingFailure(std::move(task), area, operationId);
}
