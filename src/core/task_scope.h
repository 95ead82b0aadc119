#pragma once

#include <QObject>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Thrown out of an await whose scope was cancelled. No std::exception, so no failure
// handler catches it: the task unwinds without touching its owner and the scope ends it
// quietly.
struct TaskCancelled {};

struct TaskScopeState {
    bool cancelled = false;
    int running = 0;
    // What the work in flight does to stop at once: abort the reply, close the channel.
    std::map<quint64, std::function<void()>> stops;
    quint64 nextStop = 0;
};

// Owns the tasks a state holder or screen starts. Cancelling (or destroying) the scope
// stops what its tasks await (an HTTP reply is aborted, an SSH command's channel closed)
// and ends each task at its await with TaskCancelled, so no task touches its owner after.
// The scope counts the tasks still running so that shutdown can wait for them, with a
// time limit. A failure of a task is reported with its operation id, as `detach` does.
//
// Work finds its scope as the current one: a task's first stretch runs under the scope
// whose guard it took, and every later stretch under the scope of the await it resumed
// from (`Guard::operator()`, `FirstOutcome`).
class TaskScope : public QObject {
    Q_OBJECT
public:
    template <typename T>
    class Bound;

    // Held by a task; stays valid after the scope and its owner are gone. Taking it makes
    // its scope the current one for the task's first stretch.
    class Guard {
    public:
        bool cancelled() const { return _state->cancelled; }
        // Awaits the task; when the scope was cancelled meanwhile the await throws
        // TaskCancelled instead of answering.
        template <typename T>
        Bound<T> operator()(QCoro::Task<T> task) const
        {
            return Bound<T>(std::move(task), _state);
        }

        // Any other awaiter (a FirstOutcome) the same way; it must outlive the await.
        template <typename Awaiter>
            requires requires(Awaiter &awaiter) { awaiter.await_resume(); }
        auto operator()(Awaiter &awaiter) const
        {
            using Result = decltype(awaiter.await_resume());
            return Bound<Result>(awaitAs<Result>(awaiter), _state);
        }
        template <typename Awaiter>
            requires requires(Awaiter &awaiter) { awaiter.await_resume(); }
        auto operator()(Awaiter &&awaiter) const
        {
            using Result = decltype(awaiter.await_resume());
            return Bound<Result>(awaitAs<Result>(std::move(awaiter)), _state);
        }

    private:
        friend class TaskScope;
        explicit Guard(std::shared_ptr<TaskScopeState> state);
        template <typename Result, typename Awaiter>
        static QCoro::Task<Result> awaitAs(Awaiter awaiter)
        {
            co_return co_await awaiter;
        }
        std::shared_ptr<TaskScopeState> _state;
    };

    // Makes a scope (or none) the current one while it lives: around a resume.
    class Current {
    public:
        explicit Current(std::shared_ptr<TaskScopeState> state);
        ~Current();
        static void reassert(const std::shared_ptr<TaskScopeState> &state);
        Current(const Current &) = delete;
        Current &operator=(const Current &) = delete;

    private:
        std::shared_ptr<TaskScopeState> _current;
    };

    // Work in flight under a scope: `stop` runs once if the scope is cancelled while this
    // lives (at once when it already was).
    class Stop {
    public:
        Stop(std::shared_ptr<TaskScopeState> state, std::function<void()> stop);
        ~Stop();
        Stop(const Stop &) = delete;
        Stop &operator=(const Stop &) = delete;

    private:
        std::shared_ptr<TaskScopeState> _state;
        quint64 _id = 0;
    };

    explicit TaskScope(QObject *parent = nullptr);
    // Cancels every task of the scope.
    ~TaskScope() override;

    // The scope the running stretch of a task belongs to; none outside one.
    static std::shared_ptr<TaskScopeState> current();

    Guard guard() const { return Guard(_state); }
    // Takes a started task; it counts as running until it ends.
    void start(QCoro::Task<> task, const QString &area, const QString &operationId);
    // Stops the work in flight; running and later tasks end at their next await.
    void cancel();
    bool cancelled() const { return _state->cancelled; }
    int running() const { return _state->running; }
    // Waits until no task of the scope runs, at most timeoutMs (negative: no limit);
    // answers whether they all ended.
    QCoro::Task<bool> finish(int timeoutMs);

signals:
    // The last running task has ended.
    void idle();

private:
    std::shared_ptr<TaskScopeState> _state;
};

// The awaiter of `guard(task)`: resumes the awaiting task under the guard's scope, or
// throws TaskCancelled into it when that scope was cancelled.
template <typename T>
class TaskScope::Bound {
public:
    Bound(QCoro::Task<T> task, std::shared_ptr<TaskScopeState> state)
        : _task(std::move(task)), _state(std::move(state)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        // The awaited task may have taken another scope's guard: the rest of this
        // stretch is the awaiting task's again.
        Current::reassert(_state);
        _handle = handle;
        _suspending = true;
        drive(this);
        _suspending = false;
        // A task that had already ended answers without a suspension.
        return !_ended;
    }
    T await_resume()
    {
        if (_state->cancelled)
            throw TaskCancelled{};
        if (_failure)
            std::rethrow_exception(_failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*_value);
    }

private:
    static QCoro::Task<> drive(Bound *self)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(self->_task);
            } else {
                T value = co_await std::move(self->_task);
                self->_value.emplace(std::move(value));
            }
        } catch (...) {
            self->_failure = std::current_exception();
        }
        if (self->_suspending) {
            self->_ended = true;
            co_return;
        }
        // The awaiting task may end within the resume, and this awaiter with it.
        const std::coroutine_handle<> handle = self->_handle;
        const Current current(self->_state);
        handle.resume();
    }

    QCoro::Task<T> _task;
    std::shared_ptr<TaskScopeState> _state;
    std::coroutine_handle<> _handle;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> _value;
    std::exception_ptr _failure;
    bool _suspending = false;
    bool _ended = false;
};
