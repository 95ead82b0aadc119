#include "core/task_scope.h"

#include "core/async.h"

#include <QPointer>

namespace {

QCoro::Task<> runCounted(QCoro::Task<> task, std::shared_ptr<TaskScopeState> state, QPointer<TaskScope> scope,
                         QString area, QString operationId)
{
    ++state->running;
    co_await reportingFailure(std::move(task), std::move(area), std::move(operationId));
    --state->running;
    if (state->running == 0 && scope)
        emit scope->idle();
}

} // namespace

TaskScope::TaskScope(QObject *parent) : QObject(parent), _state(std::make_shared<TaskScopeState>()) {}

TaskScope::~TaskScope()
{
    cancel();
}

void TaskScope::start(QCoro::Task<> task, const QString &area, const QString &operationId)
{
    runCounted(std::move(task), _state, this, area, operationId);
}

QCoro::Task<bool> TaskScope::finish(int timeoutMs)
{
    if (_state->running == 0)
        co_return true;
    const FirstOutcome<bool>::Arm arm = [this](QObject *context, FirstOutcome<bool>::Settle settle) {
        connect(this, &TaskScope::idle, context, [settle] { settle(true); });
    };
    const bool ended = co_await FirstOutcome<bool>(arm, timeoutMs, false);
    co_return ended;
}
