// Forwarding throughput: 1 GB through our local forward and through our SOCKS forward to
// a sink on 127.0.0.1, side by side with OpenSSH's client (`ssh -N -L`, `ssh -N -D`) over
// the same private sshd in the same run. The sink counts what arrives and answers the count
// once the sender has finished, so a run is timed from the first byte sent to the last one
// received. Needs root (the sshd of the SSH tests). Last line: "ratio <x>", the smaller of
// ours / OpenSSH for the two kinds.
#include "http_responder.h"
#include "memory_preference_store.h"
#include "cloud/api_service.h"
#include "host_keys/known_hosts_service.h"
#include "features/forwarding/port_forwarding_service.h"
#include "cloud/sentry_reporter.h"
#include "vault/sodium_crypto_service.h"
#include "inventory/team_runtime_audit_service.h"
#include "vault/vault_notifier.h"
#include "sshd_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kTotal = 1024LL * 1024 * 1024;
constexpr int kChunk = 1024 * 1024;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readExactly(int fd, char *out, int size)
{
    for (int got = 0; got < size;) {
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}

// Accepts connections on a port of its own; counts each one's bytes until the sender
// ends, then answers the count (8 bytes) and closes.
class Sink {
public:
    Sink()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] {
            std::vector<char> buffer(kChunk);
            while (true) {
                const int client = ::accept(_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                qint64 count = 0;
                ssize_t n = 0;
                while ((n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0)
                    count += n;
                ::send(client, &count, sizeof count, MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~Sink()
    {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _thread.join();
    }
    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
    std::thread _thread;
};

// Sends kTotal bytes through the forward at `port` (after a SOCKS5 CONNECT to the sink
// when socks is set); the time until the sink's count came back, or -1.
double pushThrough(int port, int sinkPort, bool socks)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    if (socks) {
        const unsigned char request[] = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1,
                                         static_cast<unsigned char>(sinkPort >> 8), static_cast<unsigned char>(sinkPort & 0xff)};
        ::send(fd, request, sizeof request, MSG_NOSIGNAL);
        char replies[12];
        if (!readExactly(fd, replies, sizeof replies) || replies[1] != 0 || replies[3] != 0) {
            ::close(fd);
            return -1;
        }
    }
    std::vector<char> chunk(kChunk, 'z');
    QElapsedTimer clock;
    clock.start();
    for (qint64 sent = 0; sent < kTotal;) {
        const ssize_t n = ::send(fd, chunk.data(), std::min<qint64>(kChunk, kTotal - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    qint64 count = 0;
    const bool answered = readExactly(fd, reinterpret_cast<char *>(&count), sizeof count);
    const double seconds = clock.nsecsElapsed() / 1e9;
    ::close(fd);
    return answered && count == kTotal ? seconds : -1;
}

// Runs pushThrough on a thread of its own while this thread's event loop serves our forward.
double timed(int port, int sinkPort, bool socks)
{
    std::atomic<bool> done{false};
    double seconds = -1;
    std::thread sender([&] {
        seconds = pushThrough(port, sinkPort, socks);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    return seconds;
}

bool waitForListener(int port)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// OpenSSH's client with the given forwarding argument, logged in with the test key.
double openSsh(SshdServer &server, const QStringList &forward, int port, int sinkPort, bool socks)
{
    QProcess ssh;
    QStringList arguments{QStringLiteral("-N"), QStringLiteral("-p"), QString::number(server.port()), QStringLiteral("-i"),
                          server.path(QStringLiteral("client_rsa_pem")), QStringLiteral("-o"),
                          QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                          QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                          QStringLiteral("BatchMode=yes"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
    arguments << forward << SshdServer::kUser + QStringLiteral("@127.0.0.1");
    ssh.start(QStringLiteral("ssh"), arguments);
    double seconds = -1;
    if (waitForListener(port))
        seconds = timed(port, sinkPort, socks);
    ssh.terminate();
    ssh.waitForFinished(10000);
    return seconds;
}

double mbPerSecond(double seconds)
{
    return seconds > 0 ? kTotal / 1e6 / seconds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SodiumCryptoService::initialiseLibrary();
    SshdServer server;
    Sink sink;

    HttpResponder cloud;
    const QJsonObject host{{"id", 1}, {"label", "bench"}, {"hostname", "127.0.0.1"}, {"port", server.port()},
                           {"username", SshdServer::kUser}, {"key_id", 1}};
    cloud.handler = [&](const HttpResponder::Request &) { return HttpResponder::Answer{200, QJsonDocument(host).toJson()}; };
    ApiService api(cloud.baseUrl());
    api.setToken(QStringLiteral("bench"));
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    SodiumCryptoService crypto(PasswordHashLimits::minimum());
    VaultNotifier vault;
    SentryReporter reporter;
    auto keyById = [&server](qint64) -> QCoro::Task<SshKeySecret> {
        co_return SshKeySecret{server.readFile(QStringLiteral("client_rsa_pem")), std::nullopt};
    };
    const HostKeyPrompter trustAll = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
    const HostCredentialsSources sources{vault, crypto, keyById};
    TeamRuntimeAuditService audit(api, reporter);
    LocalPortForwardingService runner(
        {api, [sources](HostCredentialsRequest request) { return resolveHostCredentials(sources, request); }, knownHosts,
         reporter, audit});

    const auto startRule = [&](qint64 id, const QString &type, int localPort) {
        const QJsonObject rule{{"id", id}, {"host_id", 1}, {"type", type}, {"local_port", localPort},
                               {"remote_host", "127.0.0.1"}, {"remote_port", sink.port()}, {"bind_address", "127.0.0.1"}};
        bool done = false;
        QString failure;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await runner.start(rule, trustAll);
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
            }
            done = true;
        };
        auto task = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!failure.isEmpty())
            std::fprintf(stderr, "start failed: %s\n", qPrintable(failure));
        return failure.isEmpty();
    };

    const int oursLocal = freePort();
    const int oursSocks = freePort();
    if (!startRule(1, QStringLiteral("local"), oursLocal) || !startRule(2, QStringLiteral("dynamic"), oursSocks))
        return 1;
    const double localOurs = timed(oursLocal, sink.port(), false);
    const double socksOurs = timed(oursSocks, sink.port(), true);

    const int sshLocal = freePort();
    const double localSsh = openSsh(server, {QStringLiteral("-L"), QStringLiteral("%1:127.0.0.1:%2").arg(sshLocal).arg(sink.port())},
                                    sshLocal, sink.port(), false);
    const int sshSocks = freePort();
    const double socksSsh = openSsh(server, {QStringLiteral("-D"), QStringLiteral("127.0.0.1:%1").arg(sshSocks)}, sshSocks,
                                    sink.port(), true);

    std::printf("%-8s %12s %14s %7s\n", "forward", "ours MB/s", "OpenSSH MB/s", "ratio");
    const double localRatio = localSsh > 0 && localOurs > 0 ? localSsh / localOurs : 0;
    const double socksRatio = socksSsh > 0 && socksOurs > 0 ? socksSsh / socksOurs : 0;
    std::printf("%-8s %12.1f %14.1f %7.2f\n", "local", mbPerSecond(localOurs), mbPerSecond(localSsh), localRatio);
    std::printf("%-8s %12.1f %14.1f %7.2f\n", "socks", mbPerSecond(socksOurs), mbPerSecond(socksSsh), socksRatio);
    std::printf("ratio %.2f\n", std::min(localRatio, socksRatio));
    return 0;
}
