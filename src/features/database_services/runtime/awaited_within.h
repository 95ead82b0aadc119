#pragma once

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A task without a value as one that gives true when it completes.
inline QCoro::Task<bool> completionOf(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Awaits a task for at most timeoutMs; past that raises TimeoutError while the task runs on,
// holding keepAlive (what the task works on) until it ends. A result that arrives after the
// time-out goes to `late` (a connection to close).
template <typename T>
QCoro::Task<T> awaitedWithin(QCoro::Task<T> task, int timeoutMs, std::function<void(T)> late = {},
                             std::shared_ptr<void> keepAlive = {})
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool abandoned = false;
        std::function<void()> settle;
        std::shared_ptr<void> keepAlive;
    };
    auto state = std::make_shared<State>();
    state->keepAlive = std::move(keepAlive);
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<State> shared,
                     std::function<void(T)> onLate) -> QCoro::Task<> {
        try {
            T value = co_await std::move(inner);
            if (shared->abandoned) {
                if (onLate)
                    onLate(std::move(value));
                shared->keepAlive.reset();
                co_return;
            }
            shared->value = std::move(value);
        } catch (...) {
            shared->error = std::current_exception();
        }
        if (shared->settle)
            shared->settle();
        shared->keepAlive.reset();
    };
    detach(runner(std::move(task), state, std::move(late)), QStringLiteral("database"),
           QStringLiteral("awaitedWithin"));
    if (!state->value && !state->error) {
        const FirstOutcome<bool>::Arm arm = [state](QObject *, FirstOutcome<bool>::Settle settle) {
            state->settle = [settle] { settle(true); };
        };
        const bool finished = co_await FirstOutcome<bool>(arm, timeoutMs, false);
        if (!finished && !state->value && !state->error) {
            state->abandoned = true;
            state->settle = nullptr;
            throw TimeoutError(FailureKind::RdConnectionTimedOut, QStringLiteral("The connection timed out."));
        }
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}
