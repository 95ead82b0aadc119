#include "core/connection_worker.h"
#include "test_loop.h"

#include <QAtomicInt>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A stand-in connection: commands block as a network call would, results go out as signals.
class EchoConnection : public QObject {
    Q_OBJECT
public:
    EchoConnection(QString prefix, QAtomicInt &destroyedOnWorker, QThread *uiThread)
        : _prefix(std::move(prefix)), _destroyedOnWorker(destroyedOnWorker), _uiThread(uiThread) {}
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
        QObject receiver;
        ConnectionWorker<EchoConnection> connection(QStringLiteral("echo"), QStringLiteral("> "), destroyedOnWorker,
                                                    QThread::currentThread());
        QObject::connect(connection.worker(), &EchoConnection::received, &receiver,
                         [&](const QString &text, bool onWorker) {
                             results << text;
                             allOnWorker = allOnWorker && onWorker;
                             allDeliveredHere = allDeliveredHere && QThread::currentThread() == receiver.thread();
                         });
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
    connection.stop();
    EXPECT_FALSE(connection.running());
    EXPECT_EQ(destroyedOnWorker.loadRelaxed(), 1);
    connection.post(&EchoConnection::send, QStringLiteral("late"), 0);
    processEvents(5);
    EXPECT_EQ(sent, 3) << "the posted commands ran; nothing runs after the stop";
}

#include "connection_worker_test.moc"
