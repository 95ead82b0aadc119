#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

struct TaskScopeState {
    bool cancelled = false;
    int running = 0;
};

// Owns the tasks a state holder or screen starts. A QCoro task cannot be stopped from
// outside, so cancelling is cooperative: a task takes the scope's guard and returns as
// soon as the guard says its owner is gone, checked after every await. The scope counts
// the tasks still running so that shutdown can wait for them, with a time limit. A
// failure of a task is reported with its operation id, as `detach` does.
class TaskScope : public QObject {
    Q_OBJECT
public:
    // Held by a task; stays valid after the scope and its owner are gone.
    class Guard {
    public:
        // The owner went or cancelled its work: touch nothing of it any more.
        bool cancelled() const { return _state->cancelled; }

    private:
        friend class TaskScope;
        explicit Guard(std::shared_ptr<const TaskScopeState> state) : _state(std::move(state)) {}
        std::shared_ptr<const TaskScopeState> _state;
    };

    explicit TaskScope(QObject *parent = nullptr);
    // Cancels every task of the scope.
    ~TaskScope() override;

    Guard guard() const { return Guard(_state); }
    // Takes a started task; it counts as running until it ends.
    void start(QCoro::Task<> task, const QString &area, const QString &operationId);
    // The guards of running and later tasks say cancelled.
    void cancel() { _state->cancelled = true; }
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
