// Forwarding through our local and SOCKS forwards and through OpenSSH's client (`ssh -N -L`,
// `ssh -N -D`) over the same private sshd in the same run. Every forward is up before any
// timing starts, so connection set-up counts on neither side; the sides alternate which
// goes first and the fastest of three rounds counts.
// - Bulk: 1 GB to a sink on 127.0.0.1 that counts what arrives and answers the count once
//   the sender has finished, so a run is timed from the first byte sent to the last one
//   received; the same through a remote forward to the sink (`ssh -N -R`).
// - Latency: 1,000 short HTTP requests at concurrency 8, each on a new connection through
//   the forward (SOCKS handshake included), timed from connect to the answer's end;
//   p50/p90/p99 printed. The same through a remote forward (`ssh -N -R`: the sshd listens
//   and each connection comes back over SSH) at concurrency 20.
// Needs root (the sshd of the SSH tests). Last line: "ratio <x>", the smaller bulk ratio
// (OpenSSH's time / ours) of local and SOCKS.
//
//   forward_throughput                    everything above
//   forward_throughput remote [rounds]    only the remote forward's latency, the sides
//                                         taking turns in slices of a round, each round's
//                                         p50/p99, those of every request of all rounds and
//                                         the median of the rounds', and the CPU time each
//                                         side's client spent (our SSH threads and the one
//                                         that closes their sockets, the `ssh -R` process),
//                                         which load disturbs less than the wall clock, and
//                                         that of the sshd serving it (the pace setter)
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
#include <QDir>
#include <QFile>
#include <QHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kTotal = 1024LL * 1024 * 1024;
constexpr int kChunk = 1024 * 1024;
constexpr int kRounds = 3;
constexpr int kRequests = 1000;
constexpr int kConcurrency = 8;
constexpr int kRemoteConcurrency = 20;
// `remote` mode: a round's requests of each side in slices taken in turn (ABBA, BAAB in the
// next round), so a swing of the machine's load falls on both sides alike.
constexpr int kRemoteSlices = 4;
// Threads serving each listener: more than the requests ever in flight at once.
constexpr int kServers = 64;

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

// Accepts connections on a port of its own; each of kServers threads takes the next
// connection and serves it with `serve`. A thread started for each connection made the
// listener the bottleneck of both sides' short requests: at 20 in parallel most of a
// request's time was its wait in the listen queue behind the previous ones' thread starts.
class Listener {
public:
    explicit Listener(std::function<void(int)> serve) : _serve(std::move(serve))
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(_fd, 128);
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length);
        _port = ntohs(address.sin_port);
        for (int i = 0; i < kServers; ++i)
            _threads.emplace_back([this] {
                for (int client = ::accept(_fd, nullptr, nullptr); client >= 0; client = ::accept(_fd, nullptr, nullptr)) {
                    _serve(client);
                    ::close(client);
                }
            });
    }
    ~Listener()
    {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        for (std::thread &thread : _threads)
            thread.join();
    }
    int port() const { return _port; }

private:
    std::function<void(int)> _serve;
    int _fd = -1;
    int _port = 0;
    std::vector<std::thread> _threads;
};

// Counts a connection's bytes until the sender ends, then answers the count (8 bytes).
void countBytes(int client)
{
    std::vector<char> buffer(kChunk);
    qint64 count = 0;
    ssize_t n = 0;
    while ((n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0)
        count += n;
    ::send(client, &count, sizeof count, MSG_NOSIGNAL);
}

// Reads one request head and answers a short page, then closes.
void answerHttp(int client)
{
    QByteArray head;
    char buffer[1024];
    while (!head.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, n);
    }
    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
}

// Opens a connection through the forward at `port`, with a SOCKS5 CONNECT to `target`
// when socks is set; -1 on failure.
int openThrough(int port, int target, bool socks)
{
    const int fd = connectTo(port);
    if (fd < 0 || !socks)
        return fd;
    const unsigned char request[] = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1,
                                     static_cast<unsigned char>(target >> 8), static_cast<unsigned char>(target & 0xff)};
    ::send(fd, request, sizeof request, MSG_NOSIGNAL);
    char replies[12];
    if (!readExactly(fd, replies, sizeof replies) || replies[1] != 0 || replies[3] != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends kTotal bytes through the forward at `port` to the sink; the time until the sink's
// count came back, or -1.
double pushThrough(int port, int sinkPort, bool socks)
{
    const int fd = openThrough(port, sinkPort, socks);
    if (fd < 0)
        return -1;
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

// Milliseconds of each of `count` short HTTP requests through the forward, sorted; empty
// when any failed.
std::vector<double> requestLatencies(int port, int httpPort, bool socks, int concurrency = kConcurrency, int count = kRequests)
{
    std::vector<double> latencies(count, -1);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < concurrency; ++w)
        workers.emplace_back([&] {
            static const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            for (int i = next++; i < count; i = next++) {
                QElapsedTimer clock;
                clock.start();
                const int fd = openThrough(port, httpPort, socks);
                if (fd < 0)
                    continue;
                ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
                QByteArray answer;
                char buffer[512];
                ssize_t n = 0;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, n);
                ::close(fd);
                if (answer.endsWith("\r\n\r\nok"))
                    latencies[i] = clock.nsecsElapsed() / 1e6;
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.front() < 0)
        return {};
    return latencies;
}

double percentile(const std::vector<double> &sorted, double p)
{
    return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, size_t(p * sorted.size()))];
}

// Runs `work` on a thread of its own while this thread's event loop serves our forwards,
// waiting for events rather than spinning (a spinning loop took a core from both sides).
template <typename Work>
auto whileServing(Work work)
{
    QEventLoop loop;
    decltype(work()) result{};
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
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

// OpenSSH's client with the given forwarding argument, logged in with the test key; true
// once its listener takes connections.
bool startOpenSsh(QProcess &ssh, SshdServer &server, const QStringList &forward, int port)
{
    QStringList arguments{QStringLiteral("-N"), QStringLiteral("-p"), QString::number(server.port()), QStringLiteral("-i"),
                          server.path(QStringLiteral("client_rsa_pem")), QStringLiteral("-o"),
                          QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                          QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                          QStringLiteral("BatchMode=yes"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
    arguments << forward << SshdServer::kUser + QStringLiteral("@127.0.0.1");
    ssh.start(QStringLiteral("ssh"), arguments);
    return waitForListener(port);
}

// Nanoseconds on a CPU so far of one thread or process (`/proc/.../schedstat`).
qint64 cpuNs(const QString &path)
{
    QFile file(path + QStringLiteral("/schedstat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toLongLong() : 0;
}

// The same, summed over this process's threads whose name is `name` or starts with
// `name` and a dash ("ssh", "ssh-close").
qint64 threadsCpuNs(const QByteArray &name)
{
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        const QByteArray threadName = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
        if (threadName == name || threadName.startsWith(name + '-'))
            sum += cpuNs(tasks.filePath(task));
    }
    return sum;
}

// The same, summed over the processes named `name` that this one started or their children
// did ("sshd": our server's sessions serve only the side being timed meanwhile; other test
// servers on the machine are not ours).
qint64 descendantsCpuNs(const QByteArray &name)
{
    QHash<qint64, qint64> parents;
    QList<qint64> named;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(processes.filePath(entry) + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        parents.insert(pid, line.mid(close + 2).split(' ').value(1).toLongLong());
        if (line.mid(open + 1, close - open - 1) == name)
            named.append(pid);
    }
    qint64 sum = 0;
    for (const qint64 pid : std::as_const(named)) {
        qint64 up = parents.value(pid);
        for (int depth = 0; depth < 8 && up > 1 && up != ::getpid(); ++depth)
            up = parents.value(up);
        if (up == ::getpid())
            sum += cpuNs(QStringLiteral("/proc/%1").arg(pid));
    }
    return sum;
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
    Listener sink(countBytes);
    Listener http(answerHttp);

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

    const auto startRule = [&](qint64 id, const QString &type, int localPort, int targetPort) {
        const QJsonObject rule{{"id", id}, {"host_id", 1}, {"type", type}, {"local_port", localPort},
                               {"remote_host", "127.0.0.1"}, {"remote_port", targetPort}, {"bind_address", "127.0.0.1"}};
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

    // Every forward is up before anything is timed.
    const int oursLocal = freePort();
    const int oursSocks = freePort();
    if (!startRule(1, QStringLiteral("local"), oursLocal, sink.port()) || !startRule(2, QStringLiteral("dynamic"), oursSocks, sink.port()))
        return 1;
    // A second local forward of ours to the HTTP responder (a local forward has one target).
    const int oursHttp = freePort();
    if (!startRule(3, QStringLiteral("local"), oursHttp, http.port()))
        return 1;
    // A remote forward of ours: the sshd listens on oursRemote and each connection comes
    // back to the HTTP responder.
    const int oursRemote = freePort();
    if (!startRule(4, QStringLiteral("remote"), http.port(), oursRemote) || !waitForListener(oursRemote))
        return 1;
    // And one whose connections come back to the sink.
    const int oursRemoteSink = freePort();
    if (!startRule(5, QStringLiteral("remote"), sink.port(), oursRemoteSink) || !waitForListener(oursRemoteSink))
        return 1;
    const int sshLocal = freePort();
    const int sshSocks = freePort();
    const int sshHttp = freePort();
    const int sshRemote = freePort();
    const int sshRemoteSink = freePort();
    QProcess sshL, sshD, sshR, sshRSink;
    const auto target = [](int port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    if (!startOpenSsh(sshL, server,
            {QStringLiteral("-L"), QStringLiteral("%1:%2").arg(sshLocal).arg(target(sink.port())), QStringLiteral("-L"),
             QStringLiteral("%1:%2").arg(sshHttp).arg(target(http.port()))},
            sshLocal)
        || !startOpenSsh(sshD, server, {QStringLiteral("-D"), target(sshSocks)}, sshSocks) || !waitForListener(sshHttp)
        || !startOpenSsh(sshR, server, {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(sshRemote).arg(target(http.port()))},
                         sshRemote)
        || !startOpenSsh(sshRSink, server,
                         {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(sshRemoteSink).arg(target(sink.port()))}, sshRemoteSink)) {
        std::fprintf(stderr, "OpenSSH's forwards did not start\n");
        return 1;
    }

    struct Side {
        const char *name;
        int local, socks, http, remote, remoteSink;
        double bulkLocal = -1, bulkSocks = -1, bulkRemote = -1;
        std::vector<double> latencyLocal, latencySocks, latencyRemote;
    };
    Side sides[] = {{"ours", oursLocal, oursSocks, oursHttp, oursRemote, oursRemoteSink, -1, -1, -1, {}, {}, {}},
                    {"OpenSSH", sshLocal, sshSocks, sshHttp, sshRemote, sshRemoteSink, -1, -1, -1, {}, {}, {}}};
    if (argc > 1 && qstrcmp(argv[1], "remote") == 0) {
        const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
        std::vector<double> p50[2], p99[2], cpu[2], all[2], serverCpu[2];
        const QString sshRemoteProcess = QStringLiteral("/proc/%1").arg(sshR.processId());
        const std::function<qint64()> clientCpuNs[2] = {[] { return threadsCpuNs("ssh"); },
                                                        [&] { return cpuNs(sshRemoteProcess); }};
        std::printf("remote forward: %d HTTP requests a side and round at concurrency %d, in %d slices taken in turn, ms "
                    "(cpu: the client's CPU time)\n",
                    kRequests, kRemoteConcurrency, kRemoteSlices);
        std::printf("%-6s %10s %10s %10s %12s %12s %12s\n", "round", "ours p50", "ours p99", "ours cpu", "OpenSSH p50",
                    "OpenSSH p99", "OpenSSH cpu");
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> latencies[2];
            qint64 cpuUsed[2] = {0, 0};
            qint64 serverCpuUsed[2] = {0, 0};
            for (int slice = 0; slice < 2 * kRemoteSlices; ++slice) {
                const int at = ((slice + 1) / 2 + round) % 2;
                const qint64 cpuBefore = clientCpuNs[at]();
                const qint64 serverCpuBefore = descendantsCpuNs("sshd");
                const std::vector<double> some = whileServing([&] {
                    return requestLatencies(sides[at].remote, http.port(), false, kRemoteConcurrency, kRequests / kRemoteSlices);
                });
                cpuUsed[at] += clientCpuNs[at]() - cpuBefore;
                serverCpuUsed[at] += descendantsCpuNs("sshd") - serverCpuBefore;
                if (some.empty()) {
                    std::fprintf(stderr, "a request through the %s remote forward failed\n", sides[at].name);
                    return 1;
                }
                latencies[at].insert(latencies[at].end(), some.begin(), some.end());
            }
            double figures[2][3];
            for (int at = 0; at < 2; ++at) {
                std::sort(latencies[at].begin(), latencies[at].end());
                figures[at][0] = percentile(latencies[at], 0.5);
                figures[at][1] = percentile(latencies[at], 0.99);
                figures[at][2] = cpuUsed[at] / 1e6;
                p50[at].push_back(figures[at][0]);
                p99[at].push_back(figures[at][1]);
                cpu[at].push_back(figures[at][2]);
                serverCpu[at].push_back(serverCpuUsed[at] / 1e6);
                all[at].insert(all[at].end(), latencies[at].begin(), latencies[at].end());
            }
            std::printf("%-6d %10.2f %10.2f %10.1f %12.2f %12.2f %12.1f\n", round + 1, figures[0][0], figures[0][1],
                        figures[0][2], figures[1][0], figures[1][1], figures[1][2]);
            std::fflush(stdout);
        }
        for (std::vector<double> *values :
             {&p50[0], &p99[0], &cpu[0], &p50[1], &p99[1], &cpu[1], &all[0], &all[1], &serverCpu[0], &serverCpu[1]})
            std::sort(values->begin(), values->end());
        std::printf("all    %10.2f %10.2f %10s %12.2f %12.2f %12s   p99 ours / OpenSSH = %.2f (every request of every round)\n",
                    percentile(all[0], 0.5), percentile(all[0], 0.99), "", percentile(all[1], 0.5), percentile(all[1], 0.99), "",
                    percentile(all[0], 0.99) / percentile(all[1], 0.99));
        std::printf("median %10.2f %10.2f %10.1f %12.2f %12.2f %12.1f   p99 ours / OpenSSH = %.2f, cpu %.2f\n",
                    percentile(p50[0], 0.5), percentile(p99[0], 0.5), percentile(cpu[0], 0.5), percentile(p50[1], 0.5),
                    percentile(p99[1], 0.5), percentile(cpu[1], 0.5), percentile(p99[0], 0.5) / percentile(p99[1], 0.5),
                    percentile(cpu[0], 0.5) / percentile(cpu[1], 0.5));
        std::printf("sshd   %10.1f %23s %12.1f %25s   the server's CPU time, median of rounds: ours / OpenSSH = %.2f\n",
                    percentile(serverCpu[0], 0.5), "", percentile(serverCpu[1], 0.5), "",
                    percentile(serverCpu[0], 0.5) / percentile(serverCpu[1], 0.5));
        for (QProcess *ssh : {&sshL, &sshD, &sshR, &sshRSink}) {
            ssh->terminate();
            ssh->waitForFinished(10000);
        }
        return 0;
    }
    const auto fastest = [](double best, double now) { return now > 0 && (best < 0 || now < best) ? now : best; };
    // p99 decides which round's latencies count.
    const auto better = [](const std::vector<double> &best, std::vector<double> now) {
        return !now.empty() && (best.empty() || percentile(now, 0.99) < percentile(best, 0.99)) ? now : best;
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            Side &side = sides[(round + turn) % 2];
            side.bulkLocal = fastest(side.bulkLocal, whileServing([&] { return pushThrough(side.local, sink.port(), false); }));
            side.bulkSocks = fastest(side.bulkSocks, whileServing([&] { return pushThrough(side.socks, sink.port(), true); }));
            side.bulkRemote = fastest(side.bulkRemote, whileServing([&] { return pushThrough(side.remoteSink, sink.port(), false); }));
            side.latencyLocal = better(side.latencyLocal, whileServing([&] { return requestLatencies(side.http, http.port(), false); }));
            side.latencySocks = better(side.latencySocks, whileServing([&] { return requestLatencies(side.socks, http.port(), true); }));
            side.latencyRemote = better(side.latencyRemote, whileServing([&] {
                return requestLatencies(side.remote, http.port(), false, kRemoteConcurrency);
            }));
        }
    }
    for (QProcess *ssh : {&sshL, &sshD, &sshR, &sshRSink}) {
        ssh->terminate();
        ssh->waitForFinished(10000);
    }

    const Side &ours = sides[0];
    const Side &ssh = sides[1];
    std::printf("bulk: 1 GB, fastest of %d\n", kRounds);
    std::printf("%-8s %12s %14s %7s\n", "forward", "ours MB/s", "OpenSSH MB/s", "ratio");
    const double localRatio = ssh.bulkLocal > 0 && ours.bulkLocal > 0 ? ssh.bulkLocal / ours.bulkLocal : 0;
    const double socksRatio = ssh.bulkSocks > 0 && ours.bulkSocks > 0 ? ssh.bulkSocks / ours.bulkSocks : 0;
    std::printf("%-8s %12.1f %14.1f %7.2f\n", "local", mbPerSecond(ours.bulkLocal), mbPerSecond(ssh.bulkLocal), localRatio);
    std::printf("%-8s %12.1f %14.1f %7.2f\n", "socks", mbPerSecond(ours.bulkSocks), mbPerSecond(ssh.bulkSocks), socksRatio);
    const double remoteRatio = ssh.bulkRemote > 0 && ours.bulkRemote > 0 ? ssh.bulkRemote / ours.bulkRemote : 0;
    std::printf("%-8s %12.1f %14.1f %7.2f\n", "remote", mbPerSecond(ours.bulkRemote), mbPerSecond(ssh.bulkRemote), remoteRatio);
    std::printf("latency: %d HTTP requests at concurrency %d, ms (round with the lowest p99)\n", kRequests, kConcurrency);
    std::printf("%-8s %-8s %8s %8s %8s\n", "forward", "side", "p50", "p90", "p99");
    for (const Side *side : {&ours, &ssh}) {
        std::printf("%-8s %-8s %8.2f %8.2f %8.2f\n", "local", side->name, percentile(side->latencyLocal, 0.5),
            percentile(side->latencyLocal, 0.9), percentile(side->latencyLocal, 0.99));
        std::printf("%-8s %-8s %8.2f %8.2f %8.2f\n", "socks", side->name, percentile(side->latencySocks, 0.5),
            percentile(side->latencySocks, 0.9), percentile(side->latencySocks, 0.99));
    }
    for (const Side *side : {&ours, &ssh})
        std::printf("%-8s %-8s %8.2f %8.2f %8.2f   (concurrency %d)\n", "remote", side->name, percentile(side->latencyRemote, 0.5),
            percentile(side->latencyRemote, 0.9), percentile(side->latencyRemote, 0.99), kRemoteConcurrency);
    std::printf("ratio %.2f\n", std::min(localRatio, socksRatio));
    return 0;
}
