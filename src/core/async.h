#pragma once

#include "core/task_scope.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Awaits the task; a failure is reported under the operation id and never escapes.
QCoro::Task<> reportingFailure(QCoro::Task<> task, QString area, QString operationId);

// Awaits both tasks, started already (two list loads at once); the first failure passes
// on after both ended.
QCoro::Task<> bothOf(QCoro::Task<> first, QCoro::Task<> second);

// Runs a task without waiting for it; a failure is reported under the operation id
// and never escapes.
void detach(QCoro::Task<> task, const QString &area, const QString &operationId);

// Runs fn once the current event has been handled ("queue as a microtask").
// Skipped when the context object is gone by then.
inline void queueMicrotask(QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(0, context, std::move(fn));
}

// Awaitable: waits until one of the handlers that `arm` connects (with `context` as
// their receiver) calls `settle`, or until timeoutMs pass (then the result is
// timeoutValue; a negative time waits without limit). The first outcome wins, later
// ones are ignored, and the connections go with the context. Resumes from the event
// loop, never inside the handler that settled, under the task scope it was awaited in;
// when that scope is cancelled first, `stop` ends the awaited work and the await throws
// TaskCancelled.
template <typename T>
class FirstOutcome {
public:
    using Settle = std::function<void(T)>;
    using Arm = std::function<void(QObject *context, Settle settle)>;

    FirstOutcome(Arm arm, int timeoutMs, T timeoutValue, std::function<void()> stop = {})
        : _arm(std::move(arm)), _timeoutMs(timeoutMs), _timeoutValue(std::move(timeoutValue)), _stop(std::move(stop)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *context = new QObject;
        auto settled = std::make_shared<bool>(false);
        std::shared_ptr<TaskScopeState> scope = TaskScope::current();
        Settle settle = [this, context, settled, handle, scope](T value) {
            if (*settled)
                return;
            *settled = true;
            _result = std::move(value);
            _inFlight.reset();
            context->deleteLater();
            QTimer::singleShot(0, [handle, scope] {
                const TaskScope::Current current(scope);
                handle.resume();
            });
        };
        if (_timeoutMs >= 0)
            QTimer::singleShot(_timeoutMs, context, [settle, value = _timeoutValue] { settle(value); });
        _arm(context, settle);
        if (!scope || *settled)
            return;
        const auto cancelled = [this, settle] {
            _cancelled = true;
            if (_stop)
                _stop();
            settle(_timeoutValue);
        };
        if (scope->cancelled)
            cancelled();
        else
            _inFlight = std::make_shared<TaskScope::Stop>(scope, cancelled);
    }
    T await_resume()
    {
        if (_cancelled)
            throw TaskCancelled{};
        return std::move(*_result);
    }

private:
    Arm _arm;
    int _timeoutMs;
    T _timeoutValue;
    std::function<void()> _stop;
    std::shared_ptr<TaskScope::Stop> _inFlight;
    std::optional<T> _result;
    bool _cancelled = false;
};
