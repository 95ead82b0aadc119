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
        const TaskScope::Guard guard = tasks.guard();
        co_await qCoro(&answer, &QTimer::timeout);
        if (guard.cancelled())
            co_return;
        touchedAfterGone = text.isNull();
        text = QStringLiteral("loaded");
    }
};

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
    EXPECT_TRUE(runTask(scope.finish(5000)));
    EXPECT_EQ(scope.running(), 0);
    EXPECT_EQ(idles, 1);
    EXPECT_TRUE(runTask(scope.finish(0))) << "nothing running finishes at once";
}

TEST(TaskScope, FinishGivesUpAfterItsTimeLimit)
{
    TaskScope scope;
    QTimer never;
    scope.start(waitFor(never), "test", "test.never");
    EXPECT_FALSE(runTask(scope.finish(30)));
    EXPECT_EQ(scope.running(), 1);
}

TEST(TaskScope, AnOwnerThatGoesCancelsItsTasks)
{
    QTimer answer;
    answer.setSingleShot(true);
    bool touched = false;
    auto owner = std::make_unique<Owner>();
    owner->tasks.start(owner->load(answer, touched), "test", "test.load");
    owner.reset();
    answer.start(1);
    processEvents(10);
    EXPECT_FALSE(touched);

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
    EXPECT_TRUE(runTask(scope.finish(5000)));
    EXPECT_EQ(sink.reports, QStringList{"vault/vault.unlock: refused"});
}
