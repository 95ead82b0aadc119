/*
 * Checks that a TaskScope counts the coroutines started in it, reports their failures and stops
 * them when it is destroyed. Timers stand for answers from outside: a coroutine suspends on one,
 * the test fires it or destroys a scope, then turns the event loop and reads counters that live
 * outside the coroutine. QCoro tasks run at once up to their first suspension, so a helper is
 * already waiting when start receives it.
 */
#include "core/async.h"
#include "core/error_sink.h"
#include "core/task_scope.h"
#include "test_loop.h"

#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// Installs itself as the error sink for its lifetime. The destructor sets nullptr and not an
// earlier sink, so two of these must not overlap.
struct RecordingSink : ErrorSink {
    QStringList reports;
    RecordingSink() { setErrorSink(this); }
    ~RecordingSink() override { setErrorSink(nullptr); }
    void report(const std::exception &failure, const QString &area, const QString &operationId,
                const QVariantMap & = {}) override
    {
        reports << area + "/" + operationId + ": " + QString::fromUtf8(failure.what());
    }
};

QCoro::Task<> waitFor(QTimer &timer)
{
    co_await qCoro(&timer, &QTimer::timeout);
}

// A screen-like owner whose task writes to it after a wait, as real ones do.
struct Owner {
    TaskScope tasks;
    QString text;

    QCoro::Task<> load(QTimer &answer, bool &touchedAfterGone)
    {
        // Taken while the owner still exists. The guard lives in the coroutine frame, so it can be
        // asked after the wait without touching the owner.
        const TaskScope::Guard guard = tasks.guard();
        co_await qCoro(&answer, &QTimer::timeout);
        // This has to come before any use of text, which is freed memory once the owner has gone.
        if (guard.cancelled())
            co_return;
        // A fresh QString is null, so the flag turns true if the task gets this far on its first
        // load.
        touchedAfterGone = text.isNull();
        text = QStringLiteral("loaded");
    }
};

// Work in flight as a request is: answers when `answer` fires, counts its stops.
QCoro::Task<int> request(QTimer &answer, int &stops)
{
    const FirstOutcome<int>::Arm arm = [&answer](QObject *context, FirstOutcome<int>::Settle settle) {
        // Qt drops the connection when context is destroyed, so a late timeout cannot settle an
        // await that has ended. Each answered request yields 7, two of them 14.
        QObject::connect(&answer, &QTimer::timeout, context, [settle] { settle(7); });
    };
    const std::function<void()> stop = [&stops] { ++stops; };
    const int value = co_await FirstOutcome<int>(arm, -1, 0, stop);
    co_return value;
}

struct Stretches {
    int answers = 0;
    bool resumed = false;
    bool ended = false;
};

// The destructor runs when the coroutine returns and also when its frame is destroyed at a
// suspended await. So ended says that the locals are gone, not that the body reached its last
// line.
struct EndOf {
    Stretches &seen;
    ~EndOf() { seen.ended = true; }
};

// Two requests one after the other, the second from the stretch the first answer resumed.
QCoro::Task<> twoRequests(TaskScope &scope, QTimer &first, QTimer &second, int &stops, Stretches &seen)
{
    const TaskScope::Guard guard = scope.guard();
    const EndOf end{seen};
    seen.answers += co_await request(first, stops);
    seen.answers += co_await request(second, stops);
}

} // namespace

TEST(TaskScope, CountsItsTasksAndFinishesWhenTheLastEnds)
{
    TaskScope scope;
    QTimer first, second;
    first.setSingleShot(true);
    second.setSingleShot(true);
    int idles = 0;
    QObject::connect(&scope, &TaskScope::idle, [&] { ++idles; });

    scope.start(waitFor(first), "test", "test.first");
    scope.start(waitFor(second), "test", "test.second");
    EXPECT_EQ(scope.running(), 2);
    first.start(5);
    second.start(20);
    // The timers end the tasks after 5 and 20 ms. Going from two tasks to one must not count as
    // idle, so the signal is expected once.
    EXPECT_TRUE(runTask(scope.finish(5000)));
    EXPECT_EQ(scope.running(), 0);
    EXPECT_EQ(idles, 1);
    EXPECT_TRUE(runTask(scope.finish(0))) << "nothing running finishes at once";
}

TEST(TaskScope, FinishGivesUpAfterItsTimeLimit)
{
    TaskScope scope;
    // Never started, so the task stays suspended for the whole test.
    QTimer never;
    scope.start(waitFor(never), "test", "test.never");
    EXPECT_FALSE(runTask(scope.finish(30)));
    // Running out of time cancels nothing: the task is still counted after finish answered false.
    EXPECT_EQ(scope.running(), 1);
}

TEST(TaskScope, AnOwnerThatGoesCancelsItsTasks)
{
    QTimer answer;
    answer.setSingleShot(true);
    bool touched = false;
    auto owner = std::make_unique<Owner>();
    owner->tasks.start(owner->load(answer, touched), "test", "test.load");
    // The timer has not been started yet, so load is certain to be waiting when its owner goes.
    owner.reset();
    answer.start(1);
    processEvents(10);
    EXPECT_FALSE(touched);

    // The counterpart with a living owner shows that load does write its text, so the false flag
    // above was due to the cancellation.
    Owner living;
    living.tasks.start(living.load(answer, touched), "test", "test.load");
    answer.start(1);
    EXPECT_TRUE(runTask(living.tasks.finish(5000)));
    EXPECT_EQ(living.text, "loaded");
}

TEST(TaskScope, FailuresAreReportedWithTheirOperation)
{
    RecordingSink sink;
    TaskScope scope;
    auto failing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("refused");
    };
    scope.start(failing(), "vault", "vault.unlock");
    // A task that throws still counts as ended, so finish answers true and the failure is seen
    // only through the sink.
    EXPECT_TRUE(runTask(scope.finish(5000)));
    EXPECT_EQ(sink.reports, QStringList{"vault/vault.unlock: refused"});
}

TEST(TaskScope, CancelStopsTheAwaitedWorkAndEndsTheTaskQuietly)
{
    RecordingSink sink;
    QTimer first, second;
    first.setSingleShot(true);
    second.setSingleShot(true);
    int stops = 0;
    Stretches seen;
    auto scope = std::make_unique<TaskScope>();
    scope->start(twoRequests(*scope, first, second, stops, seen), "test", "test.two");
    first.start(1);
    // The first answer resumes the coroutine, which runs straight on into the second request. Once
    // answers is 7, that second request is the one in flight.
    ASSERT_TRUE(waitUntil([&] { return seen.answers == 7; }));
    EXPECT_EQ(stops, 0);
    scope.reset();
    EXPECT_EQ(stops, 1) << "the second request, made after a resume, is stopped with its scope";
    processEvents(5);
    EXPECT_TRUE(seen.ended);
    // Fires the answer that the cancelled request was waiting for; had it got through, answers
    // would be 14.
    second.start(1);
    processEvents(5);
    EXPECT_EQ(seen.answers, 7) << "nothing runs after the cancelled await";
    EXPECT_TRUE(sink.reports.isEmpty()) << sink.reports.join("; ").toStdString();
}

// A task's own request and another scope's two, answered by hand.
struct TwoOwners {
    QTimer ownAnswer, otherFirst, otherSecond;
    int ownStops = 0;
    int otherStops = 0;
    Stretches other;

    TwoOwners()
    {
        for (QTimer *timer : {&ownAnswer, &otherFirst, &otherSecond})
            timer->setSingleShot(true);
    }
};

TEST(TaskScope, ATaskStartedFromAnotherScopesTaskKeepsItsOwnScope)
{
    TwoOwners t;
    TaskScope otherScope;
    auto scope = std::make_unique<TaskScope>();
    auto outer = [&]() -> QCoro::Task<> {
        const TaskScope::Guard guard = scope->guard();
        // The nested task runs to its first await inside this call. The request on the next line
        // must still belong to the outer scope, so destroying that one gives one own stop and none
        // for the other.
        otherScope.start(twoRequests(otherScope, t.otherFirst, t.otherSecond, t.otherStops, t.other), "test", "test.other");
        co_await request(t.ownAnswer, t.ownStops);
    };
    scope->start(outer(), "test", "test.outer");
    scope.reset();
    EXPECT_EQ(t.ownStops, 1);
    EXPECT_EQ(t.otherStops, 0) << "the other scope's request is none of this scope's";
    t.otherFirst.start(1);
    ASSERT_TRUE(waitUntil([&] { return t.other.answers == 7; }));
    t.otherSecond.start(1);
    EXPECT_TRUE(waitUntil([&] { return t.other.ended; }));
    EXPECT_EQ(t.other.answers, 14);
}

TEST(TaskScope, AGuardedAwaitEndsTheTaskOfAGoneOwnerAndResumesUnderItsScope)
{
    QTimer answer, reply;
    answer.setSingleShot(true);
    reply.setSingleShot(true);
    int stops = 0;
    Stretches seen;
    auto load = [&](TaskScope &scope) -> QCoro::Task<> {
        const TaskScope::Guard guard = scope.guard();
        const EndOf end{seen};
        // Wrapping the await in the guard takes the place of the cancelled() check in Owner::load.
        // With the scope gone, the lines below do not run, but the frame's locals are still
        // destroyed, which sets ended.
        co_await guard(waitFor(answer));
        seen.resumed = true;
        seen.answers += co_await request(reply, stops);
    };
    auto gone = std::make_unique<TaskScope>();
    gone->start(load(*gone), "test", "test.load");
    gone.reset();
    answer.start(1);
    EXPECT_TRUE(waitUntil([&] { return seen.ended; }));
    EXPECT_FALSE(seen.resumed) << "nothing after the await ran";

    // Cleared because ended is still true from the first run and would let the last wait pass at
    // once.
    seen = {};
    auto living = std::make_unique<TaskScope>();
    living->start(load(*living), "test", "test.load");
    answer.start(1);
    ASSERT_TRUE(waitUntil([&] { return seen.resumed; }));
    living.reset();
    EXPECT_EQ(stops, 1) << "the request made after the guarded await belongs to the scope";
    EXPECT_TRUE(waitUntil([&] { return seen.ended; }));
}

TEST(TaskScope, AnotherScopesTaskStartedFromATaskWithoutAScopeLeavesItWithout)
{
    TwoOwners t;
    auto otherScope = std::make_unique<TaskScope>();
    bool ended = false;
    auto unowned = [&]() -> QCoro::Task<> {
        otherScope->start(twoRequests(*otherScope, t.otherFirst, t.otherSecond, t.otherStops, t.other), "test", "test.other");
        co_await request(t.ownAnswer, t.ownStops);
        ended = true;
    };
    // The coroutine runs under no scope, so after the nested start there is none to return to. If
    // otherScope stayed in force, the request made next would be stopped with it and ownStops
    // would be 1.
    detach(unowned(), "test", "test.unowned");
    otherScope.reset();
    EXPECT_EQ(t.otherStops, 1);
    EXPECT_EQ(t.ownStops, 0) << "the unowned task's request is none of the other scope's";
    t.ownAnswer.start(1);
    EXPECT_TRUE(waitUntil([&] { return ended; }));
}
