// The local cloud under 2,000 simulated monitor agents, each posting a heartbeat every 2 s
// for 60 s on a connection of its own (as curl does), spread evenly over the 2 s: the beats
// answered 200 (none may be lost), and their latency from connect to the answer's end (p50,
// p99, max). The same at 500 agents shows how the cost grows with the monitors. Goals: no
// beat lost, p99 under 50 ms. Usage: monitor_heartbeats [seconds, default 60]
#include "cloud/api_service.h"
#include "cloud_process.h"
#include "test_loop.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// A beat blocks its thread until the answer is in, so this is also the most beats in flight at
// once. With 2,000 agents a thread's own beats fall 16 ms apart.
constexpr int kThreads = 16;

// Each thread writes only to its own Outcome, which is why no lock is taken; they are read
// together only after the joins.
struct Outcome {
    std::vector<double> latenciesMs;
    int failed = 0;
};

// One beat: connect, send, read to the end of the answer. The latency, or -1 when the
// answer was not 200.
double beat(quint16 port, const std::string &request)
{
    // Taken before the socket is made, so the TCP handshake counts towards the latency.
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
    // SIGPIPE would end the whole bench. A partial send counts as a failed beat.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    std::string answer;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed, a negative value an error. Both just end the reading, and
        // the status line received so far decides the result.
        if (got <= 0)
            break;
        answer.append(buffer, size_t(got));
        const size_t end = answer.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const size_t at = answer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the first non-digit, so the
        // text after the number does no harm. Without the header the body counts as empty.
        const size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
        // The 4 is the blank line itself: with the headers ending at 120 and a length of 15, the
        // answer is complete at 139 bytes.
        if (answer.size() >= end + 4 + length)
            break;
    }
    ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // rfind from position 0 can only match at the very start, so a 200 elsewhere in the answer
    // doesn't count.
    return answer.rfind("HTTP/1.1 200", 0) == 0 ? ms : -1;
}

// Built once per agent before the clock starts, so the threads only send ready bytes. The CPU
// figure follows the index: agent 250 reports 50.
std::string heartbeatRequest(quint16 port, const QString &token, int index)
{
    const std::string body = QStringLiteral(R"({"agent_version":"1.0.0","metrics":{"cpu":{"usage_percent":%1},)"
                                            R"("ram":{"usage_percent":41.5},"disk":{"usage_percent":70.25}}})")
                                 .arg(index % 100)
                                 .toStdString();
    return "POST /api/monitor/agent/heartbeat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
           + "\r\nAuthorization: Bearer " + token.toStdString() + "\r\nContent-Type: application/json\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void run(int agents, int seconds)
{
    CloudProcess cloud;
    cloud.start({"--monitor-interval", "2", "--max-connections", "4096"});
    ApiService api(cloud.apiUrl());
    const QString email = QStringLiteral("bench@example.com");
    // The order matters: the code must be requested before its mail can be awaited, registering
    // needs that code, and the host calls below use the token it returns.
    runTask(api.post("/auth/register/request-code", QJsonObject{{"name", "Bench"}, {"email", email}, {"password", "correct horse 42"}}));
    const QString code = cloud.waitForMailedCode(email, QStringLiteral("registration code"));
    api.setToken(runTask(api.post("/auth/register", QJsonObject{{"name", "Bench"}, {"email", email}, {"password", "correct horse 42"},
                                                                 {"verificationCode", code}, {"deviceId", "bench"}, {"platform", "linux"}}))
                     .value("token").toString());
    const quint16 port = quint16(QUrl(cloud.origin()).port());
    std::vector<std::string> requests;
    for (int i = 0; i < agents; ++i) {
        const QJsonObject host = runTask(api.post("/hosts", QJsonObject{{"label", QStringLiteral("h%1").arg(i)}, {"hostname", "10.0.0.1"}}));
        const QJsonObject started = runTask(api.post(QStringLiteral("/monitor/hosts/%1/start").arg(host.value("id").toInteger()), QJsonObject{}));
        requests.push_back(heartbeatRequest(port, started.value("monitor_token").toString(), i));
    }

    std::vector<Outcome> outcomes(kThreads);
    // Starting 200 ms ahead gives the threads time to be up before the first beat is due.
    const auto begin = Clock::now() + std::chrono::milliseconds(200);
    const auto period = std::chrono::milliseconds(2000);
    // Whole rounds only: 60 s gives 30, 5 s gives 2.
    const int rounds = seconds / 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest can be references, since the
        // threads are joined before these locals go.
        threads.emplace_back([&, t] {
            // Agent i beats at begin + i * (2 s / agents) + round * 2 s.
            for (int round = 0; round < rounds; ++round) {
                // Agents are dealt out in strides: thread 3 takes 3, 19, 35 and so on, so no agent
                // belongs to two threads.
                for (int i = t; i < agents; i += kThreads) {
                    // The due time is absolute, so delays don't add up over the rounds; one
                    // already past returns at once. Multiplying before dividing keeps the whole
                    // milliseconds: agent 250 of 500 beats 1,000 ms into the round.
                    std::this_thread::sleep_until(begin + round * period + period * i / agents);
                    const double ms = beat(port, requests[size_t(i)]);
                    if (ms < 0)
                        ++outcomes[size_t(t)].failed;
                    else
                        outcomes[size_t(t)].latenciesMs.push_back(ms);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::vector<double> all;
    int failed = 0;
    for (const Outcome &outcome : outcomes) {
        all.insert(all.end(), outcome.latenciesMs.begin(), outcome.latenciesMs.end());
        failed += outcome.failed;
    }
    std::sort(all.begin(), all.end());
    // Indexes the sorted list: with 15,000 beats p99 is element 14,850. The min keeps a share of 1
    // inside the list, and no beats at all gives 0.
    const auto at = [&](double share) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(all.size() * share))]; };
    std::printf("%5d agents, %d s: %zu beats answered, %d lost;  latency p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", agents,
                seconds, all.size(), failed, at(0.5), at(0.99), all.empty() ? 0.0 : all.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number becomes 0 and is raised to 2, the least that still gives one round.
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    for (int agents : {500, 2000})
        run(agents, seconds);
    return 0;
}
