#include "core/task_scope.h"

#include "core/async.h"

#include <QPointer>
#include <QTimer>
#include <vector>

namespace {

void cancelState(TaskScopeState &state)
{
    state.cancelled = true;
    // A stop may end other work of the scope; each runs once.
    while (!state.stops.empty()) {
        auto node = state.stops.extract(state.stops.begin());
        node.mapped()();
    }
}

// A guard taken in the running stretch: its scope and the current scope it replaced.
struct TakenGuard {
    std::weak_ptr<TaskScopeState> scope;
    std::shared_ptr<TaskScopeState> replaced;
};

// A stretch of tasks that runs now: a resume under `own`, or (at the bottom, no own)
// what the event loop runs; with the guards taken in it since it began.
struct Stretch {
    std::shared_ptr<TaskScopeState> own;
    std::vector<TakenGuard> taken;
};

thread_local std::shared_ptr<TaskScopeState> tCurrentScope;
// Current while another object's task runs within a task's stretch: its work is that
// object's, and no owner's cancel stops it.
thread_local const std::shared_ptr<TaskScopeState> tNoOwner = std::make_shared<TaskScopeState>();
thread_local std::vector<Stretch> tStretches(1);
thread_local bool tEndOfEventQueued = false;

// The guards of `scope` and those taken after it in this stretch end. With no guard of
// `scope`, every guard of the stretch ends (better a stretch that stops nothing at a cancel
// than one whose waits stop with another owner's), unless another object's task runs.
void endGuardsOf(const std::shared_ptr<TaskScopeState> &scope)
{
    Stretch &stretch = tStretches.back();
    size_t from = 0;
    for (size_t i = stretch.taken.size(); i-- > 0;) {
        if (stretch.taken[i].scope.lock() == scope) {
            from = i;
            break;
        }
    }
    if (from >= stretch.taken.size() || (from == 0 && stretch.taken[0].scope.lock() != scope && tCurrentScope == tNoOwner))
        return;
    tCurrentScope = stretch.taken[from].replaced;
    stretch.taken.resize(from);
}

QCoro::Task<> runCounted(QCoro::Task<> task, std::shared_ptr<TaskScopeState> state, QPointer<TaskScope> scope,
                         QString area, QString operationId)
{
    ++state->running;
    co_await reportingFailure(std::move(task), std::move(area), std::move(operationId));
    --state->running;
    if (state->running == 0 && scope)
        emit scope->idle();
}

// The wait for a scope's own tasks, made while no scope is current: whoever awaits it,
// a cancel of their scope must not end it early (it ended it with TaskCancelled).
QCoro::Task<bool> untilIdle(FirstOutcome<bool>::Arm arm, int timeoutMs)
{
    const bool ended = co_await FirstOutcome<bool>(std::move(arm), timeoutMs, false);
    co_return ended;
}

} // namespace

TaskScope::Guard::Guard(std::shared_ptr<TaskScopeState> state) : _state(std::move(state))
{
    if (tCurrentScope == _state || tCurrentScope == tNoOwner)
        return;
    const bool within = tCurrentScope != nullptr;
    tStretches.back().taken.push_back({_state, std::exchange(tCurrentScope, within ? tNoOwner : _state)});
    // Outside a resume, a task awaited rather than started ends its first stretch with
    // nothing to say so: the event that ran it ends it.
    if (tStretches.size() == 1 && !tEndOfEventQueued) {
        tEndOfEventQueued = true;
        QTimer::singleShot(0, [] {
            tEndOfEventQueued = false;
            if (tStretches.size() > 1)
                return;
            tStretches.back().taken.clear();
            tCurrentScope.reset();
        });
    }
}

TaskScope::Current::Current(std::shared_ptr<TaskScopeState> state) : _current(std::exchange(tCurrentScope, state))
{
    tStretches.push_back({tCurrentScope, {}});
}

TaskScope::Current::~Current()
{
    tStretches.pop_back();
    tCurrentScope = std::move(_current);
}

void TaskScope::Current::reassert(const std::shared_ptr<TaskScopeState> &state)
{
    // The guards the awaited task's first stretch took end with it.
    Stretch &stretch = tStretches.back();
    for (size_t i = stretch.taken.size(); i-- > 0;) {
        if (stretch.taken[i].scope.lock() == state) {
            stretch.taken.resize(i + 1);
            tCurrentScope = state;
            return;
        }
    }
    stretch.taken.clear();
    tCurrentScope = state;
}

TaskScope::Stop::Stop(std::shared_ptr<TaskScopeState> state, std::function<void()> stop) : _state(std::move(state))
{
    if (!_state)
        return;
    if (_state->cancelled) {
        stop();
        return;
    }
    _id = ++_state->nextStop;
    _state->stops.emplace(_id, std::move(stop));
}

TaskScope::Stop::~Stop()
{
    if (_state && _id)
        _state->stops.erase(_id);
}

TaskScope::TaskScope(QObject *parent) : QObject(parent), _state(std::make_shared<TaskScopeState>()) {}

TaskScope::~TaskScope()
{
    cancel();
}

std::shared_ptr<TaskScopeState> TaskScope::current()
{
    return tCurrentScope;
}

void TaskScope::start(QCoro::Task<> task, const QString &area, const QString &operationId)
{
    runCounted(std::move(task), _state, this, area, operationId);
    // The task's first stretch is over: the stretch that started it goes on as before.
    endGuardsOf(_state);
}

void TaskScope::cancel()
{
    cancelState(*_state);
}

QCoro::Task<bool> TaskScope::finish(int timeoutMs)
{
    if (_state->running == 0)
        co_return true;
    const FirstOutcome<bool>::Arm arm = [this](QObject *context, FirstOutcome<bool>::Settle settle) {
        connect(this, &TaskScope::idle, context, [settle] { settle(true); });
    };
    QCoro::Task<bool> waiting = [&] {
        const Current unowned(nullptr);
        return untilIdle(arm, timeoutMs);
    }();
    const bool ended = co_await std::move(waiting);
    co_return ended;
}
