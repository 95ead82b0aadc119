/*
 * Checks that ConnectionWorker keeps an object on a thread of its own, runs posted commands there
 * in order and lets the results come back as signals. EchoConnection blocks for a given time,
 * tells which thread it ran on and leaves a mark in the test's counter when it is destroyed. The
 * last test starts a separate program, because a process cannot check its own exit from inside.
 */
#include "core/connection_worker.h"
#include "test_loop.h"

#include <QAtomicInt>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A stand-in connection: commands block as a network call would, results go out as signals.
class EchoConnection : public QObject {
    Q_OBJECT
public:
    EchoConnection(QString prefix, QAtomicInt &destroyedOnWorker, QThread *uiThread)
        : _prefix(std::move(prefix)), _destroyedOnWorker(destroyedOnWorker), _uiThread(uiThread) {}
    // Stores 1 when destroyed off the given thread and -1 when destroyed on it, so the starting 0
    // means the destructor has not run. The counter is held by reference and has to outlive the
    // worker.
    ~EchoConnection() override { _destroyedOnWorker.storeRelaxed(QThread::currentThread() != _uiThread ? 1 : -1); }

    void send(QString text, int blockMs)
    {
        QThread::msleep(blockMs);
        emit received(_prefix + text, QThread::currentThread() != _uiThread);
    }

signals:
    void received(const QString &text, bool onWorkerThread);

private:
    QString _prefix;
    QAtomicInt &_destroyedOnWorker;
    QThread *_uiThread;
};

} // namespace

TEST(ConnectionWorker, CommandsRunInOrderOnTheWorkerAndResultsArriveOnTheCaller)
{
    QAtomicInt destroyedOnWorker;
    QStringList results;
    bool allOnWorker = true;
    bool allDeliveredHere = true;
    {
        // Declared before the connection, so it still exists while the worker is being ended.
        QObject receiver;
        ConnectionWorker<EchoConnection> connection(QStringLiteral("echo"), QStringLiteral("> "), destroyedOnWorker,
                                                    QThread::currentThread());
        // Passing receiver as context makes Qt queue the call to its thread. Without it the lambda
        // would run on the worker and change results there.
        QObject::connect(connection.worker(), &EchoConnection::received, &receiver,
                         [&](const QString &text, bool onWorker) {
                             results << text;
                             allOnWorker = allOnWorker && onWorker;
                             allDeliveredHere = allDeliveredHere && QThread::currentThread() == receiver.thread();
                         });
        // The first command takes 30 ms and the second none, so only a queue worked through in
        // order gives slow before fast.
        connection.post(&EchoConnection::send, QStringLiteral("slow"), 30);
        connection.post(&EchoConnection::send, QStringLiteral("fast"), 0);
        EXPECT_TRUE(results.isEmpty()) << "posting never blocks the caller";
        ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
        EXPECT_EQ(results, QStringList({"> slow", "> fast"}));
        EXPECT_TRUE(allOnWorker);
        EXPECT_TRUE(allDeliveredHere);
    }
    EXPECT_EQ(destroyedOnWorker.loadRelaxed(), 1) << "the worker goes on its own thread when its owner goes";
}

TEST(ConnectionWorker, StopRunsWhatWasPostedThenEndsTheThread)
{
    QAtomicInt destroyedOnWorker;
    int sent = 0;
    QObject receiver;
    ConnectionWorker<EchoConnection> connection(QStringLiteral("echo"), QString(), destroyedOnWorker,
                                                QThread::currentThread());
    QObject::connect(connection.worker(), &EchoConnection::received, &receiver, [&] { ++sent; });
    for (int i = 0; i < 3; ++i)
        connection.post(&EchoConnection::send, QString::number(i), 5);
    // Has to block until the three commands have run and the worker is destroyed, as the checks
    // below follow at once.
    connection.stop();
    EXPECT_FALSE(connection.running());
    EXPECT_EQ(destroyedOnWorker.loadRelaxed(), 1);
    connection.post(&EchoConnection::send, QStringLiteral("late"), 0);
    // Results queued for this thread need a turn of the loop to be counted, and so would one from
    // the late command.
    processEvents(5);
    EXPECT_EQ(sent, 3) << "the posted commands ran; nothing runs after the stop";
}

// The probe stops workers, idle and busy, on the thread pool as its application ends (as
// SshClient::close does when a test ends); a thread that misses its stop would hold the
// pool, and the application's destructor with it, forever.
TEST(ConnectionWorker, WorkersStoppedAsTheApplicationEndsLetItExit)
{
    constexpr int kWatchdogMs = 60000;
    // Without a drain the application's own destructor waits for them; with one (as the
    // app's main has) they end before the application starts going away.
    for (const QStringList &arguments : {QStringList(), QStringList{"--drained"}}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // The probe's path comes from the environment; if it is not set, the start fails and so
        // does the test.
        probe.start(QString::fromLocal8Bit(qgetenv("TARVEX_TEARDOWN_PROBE")), arguments);
        ASSERT_TRUE(probe.waitForStarted()) << qPrintable(probe.errorString());
        const bool ended = probe.waitForFinished(kWatchdogMs);
        if (!ended) {
            // Ended and waited for before the output is read, so the failure message can show what
            // the probe printed before it hung.
            probe.kill();
            probe.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(probe.readAll());
        const std::string mode = arguments.join(' ').toStdString();
        ASSERT_TRUE(ended) << "teardown hung " << mode << "\n" << qPrintable(output);
        // An exit code means something only after a normal exit, so a crash is checked separately.
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << mode << qPrintable(output);
        EXPECT_EQ(probe.exitCode(), 0) << mode << " (3: a connection ran while the application was going away)"
                                       << qPrintable(output);
    }
}

#include "connection_worker_test.moc"
