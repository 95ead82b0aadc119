// Remote forwards relayed to a local service on the SSH worker: many connections arriving
// together, as a web server behind `ssh -R` sees them.
#include "ssh/ssh_channel.h"
#include "ssh_test.h"
#include "tcp_peers.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

constexpr int kAnswerBytes = 200000; // more than one channel window

// Answers each connection's first bytes with `answerBytes` and closes it, one thread per connection.
class AnsweringService {
public:
    explicit AnsweringService(int answerBytes = kAnswerBytes)
    {
        _listener = raw_tcp::listenOn(port);
        _thread = std::thread([this, answerBytes] {
            while (!_stopping) {
                const int peer = raw_tcp::acceptOne(_listener);
                if (peer < 0)
                    continue;
                std::thread([peer, answerBytes] {
                    char request[64];
                    if (::recv(peer, request, sizeof request, 0) > 0)
                        raw_tcp::sendAll(peer, QByteArray(answerBytes, 'x'));
                    raw_tcp::closeSocket(peer);
                }).detach();
            }
        });
    }
    ~AnsweringService()
    {
        _stopping = true;
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        raw_tcp::closeSocket(_listener);
    }
    int port = 0;

private:
    int _listener = -1;
    std::atomic<bool> _stopping = false;
    std::thread _thread;
};

// A target nobody accepts from, its listen queue full: a connection to it waits for SYN
// retries, as a busy service with a small backlog makes it wait.
class StalledTarget {
public:
    StalledTarget()
    {
        _listener = raw_tcp::listenOn(port);
        ::listen(_listener, 0);
        sockaddr_in address{AF_INET, htons(quint16(port)), {htonl(INADDR_LOOPBACK)}, {}};
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            _fillers.push_back(fd);
        }
    }
    ~StalledTarget()
    {
        for (const int fd : _fillers)
            raw_tcp::closeSocket(fd);
        raw_tcp::closeSocket(_listener);
    }
    int port = 0;

private:
    int _listener = -1;
    std::vector<int> _fillers;
};

// Sends back whatever one connection sends, and ends its half after the client's.
class EchoService {
public:
    EchoService()
    {
        _listener = raw_tcp::listenOn(port);
        _thread = std::thread([this] {
            const int peer = raw_tcp::acceptOne(_listener);
            if (peer < 0)
                return;
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                raw_tcp::sendAll(peer, QByteArray(buffer, int(got)));
            }
            raw_tcp::endWriting(peer);
            raw_tcp::closeSocket(peer);
        });
    }
    ~EchoService()
    {
        _thread.join();
        raw_tcp::closeSocket(_listener);
    }
    int port = 0;

private:
    int _listener = -1;
    std::thread _thread;
};

} // namespace

TEST_F(SshTest, ConnectionsArrivingTogetherThroughARemoteForwardAreEachAnsweredWhole)
{
    SshClient client;
    connect(client, options());
    AnsweringService service;
    const int bound = runTask(client.listenRemoteRelay(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), service.port),
        kSshTaskLimitMs);
    ASSERT_GT(bound, 0);

    constexpr int kVisitors = 20;
    std::vector<qsizetype> received(kVisitors, -1);
    std::atomic<int> done = 0;
    std::vector<std::thread> visitors;
    for (int i = 0; i < kVisitors; ++i) {
        visitors.emplace_back([&, i] {
            const int fd = raw_tcp::connectTo(bound);
            raw_tcp::sendAll(fd, "ping");
            received[size_t(i)] = raw_tcp::readToEnd(fd).size();
            raw_tcp::closeSocket(fd);
            ++done;
        });
    }
    const bool finished = waitUntil([&] { return done == kVisitors; });
    for (std::thread &visitor : visitors)
        visitor.join();
    ASSERT_TRUE(finished);
    for (const qsizetype bytes : received)
        EXPECT_EQ(bytes, kAnswerBytes);
}

// New connections keep arriving while others are relayed, as short requests do: one accepted
// while the worker writes another's answer has its first bytes read before the pump takes
// it on, and still reaches its target; once answered, none keeps its socket to the target.
TEST_F(SshTest, ConnectionsArrivingWhileOthersAreRelayedAreEachAnsweredAndClosed)
{
    SshClient client;
    connect(client, options());
    constexpr int kShortAnswer = 60;
    AnsweringService service(kShortAnswer);
    const int bound = runTask(client.listenRemoteRelay(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), service.port),
        kSshTaskLimitMs);
    ASSERT_GT(bound, 0);

    constexpr int kVisitors = 20;
    constexpr int kVisits = 15;
    std::atomic<int> whole = 0;
    std::atomic<int> done = 0;
    std::vector<std::thread> visitors;
    for (int i = 0; i < kVisitors; ++i) {
        visitors.emplace_back([&] {
            for (int visit = 0; visit < kVisits; ++visit) {
                const int fd = raw_tcp::connectTo(bound);
                raw_tcp::sendAll(fd, "ping");
                whole += raw_tcp::readToEnd(fd).size() == kShortAnswer ? 1 : 0;
                raw_tcp::closeSocket(fd);
            }
            ++done;
        });
    }
    const bool finished = waitUntil([&] { return done == kVisitors; });
    EXPECT_TRUE(waitUntil([&] { return raw_tcp::socketsTo(service.port).isEmpty(); }))
        << raw_tcp::socketsTo(service.port).size() << " sockets to the target still open";
    // A visitor left waiting for its answer is let go: the server's end of it closes.
    client.close();
    for (std::thread &visitor : visitors)
        visitor.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(whole, kVisitors * kVisits);
}

// One forwarded connection whose target is slow to accept holds up no other connection
// of the session; it ends once its connect gives up.
TEST_F(SshTest, AForwardedConnectionWaitingForItsTargetHoldsUpNoOther)
{
    SshClient client;
    connect(client, options());
    StalledTarget stalled;
    AnsweringService service;
    const QString loopback = QStringLiteral("127.0.0.1");
    const int stalledForward = runTask(client.listenRemoteRelay(loopback, 0, loopback, stalled.port), kSshTaskLimitMs);
    const int answeringForward = runTask(client.listenRemoteRelay(loopback, 0, loopback, service.port), kSshTaskLimitMs);
    std::optional<QString> stalledFailure;
    bool failedBeforeTheAnswer = false;
    std::atomic<bool> answered = false;
    QObject::connect(&client, &SshClient::relayFailed, [&](int port, const QString &message) {
        EXPECT_EQ(port, stalledForward);
        stalledFailure = message;
        failedBeforeTheAnswer = !answered;
    });

    std::atomic<qsizetype> stalledBytes = -1;
    std::thread waiting([&] {
        const int fd = raw_tcp::connectTo(stalledForward);
        raw_tcp::sendAll(fd, "ping");
        stalledBytes = raw_tcp::readToEnd(fd).size();
        raw_tcp::closeSocket(fd);
    });
    // The server hands the first connection over before the second one arrives.
    runEventsFor(300);
    std::atomic<qsizetype> answerBytes = -1;
    std::thread visitor([&] {
        const int fd = raw_tcp::connectTo(answeringForward);
        raw_tcp::sendAll(fd, "ping");
        answerBytes = raw_tcp::readToEnd(fd).size();
        answered = true;
        raw_tcp::closeSocket(fd);
    });
    const bool finished = waitUntil([&] { return answered && stalledFailure.has_value() && stalledBytes >= 0; });
    visitor.join();
    waiting.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answerBytes, kAnswerBytes);
    EXPECT_FALSE(failedBeforeTheAnswer);
    EXPECT_TRUE(stalledFailure->contains(QString::number(stalled.port))) << stalledFailure->toStdString();
    EXPECT_EQ(stalledBytes, 0);
}

// A large transfer both ways through a remote forward, its reader slow to start so the relay
// holds the server back, comes back whole and in order while a terminal of the same
// connection floods, and the terminal still answers afterwards.
TEST_F(SshTest, ALargeTransferThroughARemoteForwardBesideAFloodingTerminalArrivesWhole)
{
    SshClient client;
    connect(client, options());
    EchoService echo;
    // Listened on before the terminal prints: libssh reads the port the server chose from
    // the last packet it read, which may be the terminal's.
    const int bound = runTask(client.listenRemoteRelay(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), echo.port),
        kSshTaskLimitMs);
    ASSERT_GT(bound, 0);
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    ASSERT_NE(shell, nullptr);
    QByteArray printed;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { printed += bytes; });
    shell->write("seq 100000000\n");
    ASSERT_TRUE(waitUntil([&] { return printed.size() > 1024 * 1024; }, kSshTaskLimitMs));

    QByteArray payload(48 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(54).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
    QByteArray received;
    std::atomic<bool> done = false;
    std::thread visitor([&] {
        const int fd = raw_tcp::connectTo(bound);
        std::thread sender([&] {
            raw_tcp::sendAll(fd, payload);
            raw_tcp::endWriting(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        received = raw_tcp::readToEnd(fd);
        sender.join();
        raw_tcp::closeSocket(fd);
        done = true;
    });
    const qsizetype printedBefore = printed.size();
    const bool finished = waitUntil([&] { return bool(done); }, kSshTaskLimitMs);
    visitor.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload) << "the bytes came back changed";
    EXPECT_GT(printed.size(), printedBefore) << "the terminal stalled beside the transfer";
    shell->write("\x03");
    // Typed once the shell is back at its prompt: readline drops what comes with the interrupt.
    runEventsFor(500);
    shell->write("echo after-$((1+1))\n");
    EXPECT_TRUE(waitUntil([&] { return printed.right(4096).contains("after-2"); }, 30000))
        << printed.right(300).toStdString();
}
