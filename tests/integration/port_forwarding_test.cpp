#include "cloud_test.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/task_scope.h"
#include "http_responder.h"
#include "vault/vault_notifier.h"
#include "cloud/api_service.h"
#include "features/forwarding/port_forwarding_service.h"
#include "cloud/sentry_reporter.h"
#include "vault/sodium_crypto_service.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/forwarding/socks_server.h"
#include "ssh_test.h"
#include "tcp_peers.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <future>
#include <qcoro/qcorosignal.h>
#include <memory>

namespace {

class PortForwardingTest : public SshTest {
protected:
    static void SetUpTestSuite() { SodiumCryptoService::initialiseLibrary(); }

    void SetUp() override
    {
        SshTest::SetUp();
        api.setToken(QStringLiteral("tok"));
        cloud.handler = [this](const HttpResponder::Request &request) {
            const QString path = QString::fromUtf8(request.target.mid(4));
            if (request.method == "GET" && hosts.contains(path))
                return HttpResponder::Answer{200, QJsonDocument(hosts.value(path)).toJson()};
            if (request.method == "POST" && path == QLatin1String("/teams/host-access/42/runtime-audit")) {
                auditEvents.append(QJsonDocument::fromJson(request.body).object());
                return HttpResponder::Answer{201, R"({"id":1})"};
            }
            return HttpResponder::Answer{404, R"({"message":"Not found"})"};
        };
        host(1, server->port());
    }

    // The host record the cloud answers for /hosts/<id>: the test server, logged in with
    // the test's key (found through key_id), shared through a project (grant 42) so its
    // forwards are audited.
    QJsonObject &host(qint64 id, int port)
    {
        QJsonObject &record = hosts[QStringLiteral("/hosts/%1").arg(id)];
        record = QJsonObject{{"id", id}, {"label", "test"}, {"hostname", "127.0.0.1"}, {"port", port},
            {"username", SshdServer::kUser}, {"key_id", 5}, {"is_team_host", true}, {"team_host_access_id", 42}};
        return record;
    }

    PortForwardingDependencies dependencies()
    {
        auto keyById = [this](qint64) -> QCoro::Task<SshKeySecret> {
            co_return SshKeySecret{server->readFile(QStringLiteral("client_rsa_pem")), std::nullopt};
        };
        const HostCredentialsSources sources{vault, crypto, keyById};
        auto credentials = [sources](HostCredentialsRequest request) { return resolveHostCredentials(sources, request); };
        if (!audit)
            audit = std::make_unique<TeamRuntimeAuditService>(api, reporter);
        return PortForwardingDependencies{api, credentials, store, reporter, *audit};
    }

    // "<event_type> <status> <message>" of the audit events the cloud received, once
    // `expected` have arrived and a moment more has passed (so an extra one would show).
    QStringList auditLines(qsizetype expected)
    {
        waitUntil([&] { return auditEvents.size() >= expected; });
        runEventsFor(150);
        QStringList lines;
        for (const QJsonObject &event : std::as_const(auditEvents)) {
            lines.append(event.value("event_type").toString() + QLatin1Char(' ') + event.value("status").toString()
                         + QLatin1Char(' ') + event.value("message").toString());
        }
        return lines;
    }

    static QJsonObject rule(qint64 id, const QString &type, int localPort, int remotePort, qint64 hostId = 1)
    {
        return QJsonObject{{"id", id}, {"host_id", hostId}, {"type", type}, {"local_port", localPort},
            {"remote_host", "127.0.0.1"}, {"remote_port", remotePort}, {"bind_address", "127.0.0.1"}};
    }

    // Starts through the host-key question, answered with trustKeys.
    QCoro::Task<> begin(const QJsonObject &row) { return runner->start(row, prompter(trustKeys)); }

    QString startFailure(const QJsonObject &row)
    {
        try {
            runTask(runner->start(row, prompter(trustKeys)), kSshTaskLimitMs);
        } catch (const AppError &error) {
            return error.message();
        }
        return QStringLiteral("started");
    }

    QStringList reportedOperations() const
    {
        QStringList operations;
        for (const ErrorReport &report : reports)
            operations.append(report.operation);
        return operations;
    }

    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    QHash<QString, QJsonObject> hosts;
    SodiumCryptoService crypto{PasswordHashLimits::minimum()};
    VaultNotifier vault;
    QList<ErrorReport> reports;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) { reports.append(report); }};
    QList<QJsonObject> auditEvents;
    std::unique_ptr<TeamRuntimeAuditService> audit;
    bool trustKeys = true;
    std::unique_ptr<LocalPortForwardingService> runner;

    void makeRunner() { runner = std::make_unique<LocalPortForwardingService>(dependencies()); }
};

} // namespace

TEST_F(PortForwardingTest, LocalForwardCarriesBothWaysWithoutOneSlowClientHoldingTheOthers)
{
    makeRunner();
    TargetServer echo;
    const int localPort = freePort();
    runTask(begin(rule(7, "local", localPort, echo.port())), kSshTaskLimitMs);
    EXPECT_EQ(runner->state(), QSet<qint64>{7});
    EXPECT_TRUE(runner->isRunning(7));

    // A client that sends a lot and reads nothing: its channel stops at its window.
    Peer stalled(localPort);
    ASSERT_TRUE(stalled.connected());
    QObject::disconnect(&stalled.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    stalled.socket.setReadBufferSize(1);
    stalled.socket.write(QByteArray(16 * 1024 * 1024, 'x'));

    // Another client's 2 MB of random bytes come back whole and in order meanwhile.
    Peer busy(localPort);
    ASSERT_TRUE(busy.connected());
    QByteArray payload(2 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
    busy.socket.write(payload);
    EXPECT_TRUE(waitUntil([&] { return busy.received.size() >= payload.size(); }, kSshTaskLimitMs)) << busy.received.size();
    EXPECT_TRUE(busy.received == payload);

    // Starting a running rule again does nothing: no new connection, no event.
    runTask(begin(rule(7, "local", localPort, echo.port())), kSshTaskLimitMs);
    EXPECT_EQ(auditLines(1), QStringList{"port_forward_started info Local Forward started"});

    runTask(runner->stop(7), kSshTaskLimitMs);
    EXPECT_TRUE(runner->state().isEmpty());
    EXPECT_TRUE(busy.closedByPeer());
    // Reads again, to see the end.
    stalled.socket.setReadBufferSize(0);
    QObject::connect(&stalled.socket, &QTcpSocket::readyRead, [&] { stalled.socket.readAll(); });
    EXPECT_TRUE(stalled.closedByPeer());
    Peer late(localPort);
    EXPECT_TRUE(late.closedByPeer()) << "the listener is closed";
    // Stopping again changes nothing.
    runTask(runner->stop(7), kSshTaskLimitMs);
    EXPECT_EQ(auditLines(2), (QStringList{"port_forward_started info Local Forward started",
                                          "port_forward_stopped info Local Forward stopped"}));
}

// A host that asks for a one-time code after the key: a start with someone to ask carries
// traffic once the code is given; a start with nobody to ask says a code is wanted (it
// said the key was refused).
TEST_F(PortForwardingTest, AHostAskingForACodeForwardsOnceThePersonAnswers)
{
    const int port = server->startVariant({QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes"),
        QStringLiteral("AuthenticationMethods publickey,keyboard-interactive")}, {}, withPamRest(oathStack()));
    host(2, port);
    makeRunner();
    TargetServer echo;

    try {
        runTask(begin(rule(8, "local", freePort(), echo.port(), 2)), kSshTaskLimitMs);
        ADD_FAILURE() << "started with nobody to give the code";
    } catch (const AppError &error) {
        EXPECT_EQ(error.failureKind(), FailureKind::SshAuthenticationNeedsPerson) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QLatin1String("One-time password"))) << error.message().toStdString();
    }
    EXPECT_FALSE(runner->isRunning(8));

    int asked = 0;
    const SshClient::LoginPrompter person = [&](SshLoginPrompt) -> QCoro::Task<std::optional<QStringList>> {
        ++asked;
        co_return QStringList{currentCode()};
    };
    const int localPort = freePort();
    runTask(runner->start(rule(8, "local", localPort, echo.port(), 2), prompter(trustKeys), person), kSshTaskLimitMs);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(runner->isRunning(8));
    Peer peer(localPort);
    ASSERT_TRUE(peer.connected());
    peer.socket.write("one-time");
    EXPECT_TRUE(waitUntil([&] { return peer.received == "one-time"; }, kSshTaskLimitMs)) << peer.received.constData();
    runTask(runner->stop(8), kSshTaskLimitMs);
}

TEST_F(PortForwardingTest, ARefusedTargetClosesThatConnectionAndTheForwardKeepsAccepting)
{
    makeRunner();
    // A remote forward's target is refused on this machine, as soon as the connect is made.
    struct Case {
        qint64 id;
        const char *type;
        const char *operation;
    };
    for (const Case &c : {Case{3, "local", "portForwarding.localConnection"}, Case{4, "remote", "portForwarding.remoteConnection"}}) {
        SCOPED_TRACE(c.type);
        const int closedPort = freePort();
        const int visitedPort = freePort();
        const bool local = QLatin1String(c.type) == QLatin1String("local");
        runTask(begin(local ? rule(c.id, c.type, visitedPort, closedPort) : rule(c.id, c.type, closedPort, visitedPort)),
                kSshTaskLimitMs);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            Peer peer(visitedPort);
            EXPECT_TRUE(peer.closedByPeer());
            EXPECT_TRUE(waitUntil([&] { return reportedOperations().count(QLatin1String(c.operation)) == attempt; }));
        }
        EXPECT_TRUE(runner->isRunning(c.id));
    }
}

TEST_F(PortForwardingTest, RefusedStartsLeaveNothingRunning)
{
    QTcpServer taken;
    taken.listen(QHostAddress::LocalHost, 0);
    const int localOnly = server->startWithForwarding(QStringLiteral("local"));
    host(2, localOnly);
    host(3, server->port()).insert("allow_port_forward_remote", false);
    QJsonObject privateHost = host(4, server->port());
    privateHost.insert("network", "private");
    hosts[QStringLiteral("/hosts/4")] = privateHost;
    QJsonObject sealedHost = host(5, server->port());
    sealedHost.insert("encrypted_blob", "YmxvYg==");
    sealedHost.insert("nonce", "bm9uY2U=");
    sealedHost.insert("encrypted_host_key", "a2V5");
    hosts[QStringLiteral("/hosts/5")] = sealedHost;
    makeRunner();

    QJsonObject noPort = rule(1, "local", 0, 80);
    noPort.insert("local_port", "eighty");
    QJsonObject locked = rule(1, "local", freePort(), 80);
    locked.insert("decrypt_error", "vault_locked");
    QJsonObject foreign = rule(1, "local", freePort(), 80);
    foreign.insert("decrypt_error", "SodiumError");
    const struct {
        const char *name;
        QJsonObject row;
        QString message;
        QString report; // operation reported, if any
    } cases[] = {
        {"local port in use", rule(1, "local", taken.serverPort(), 80), "Could not listen on 127.0.0.1:%1", "portForwarding.start"},
        {"SOCKS port in use", rule(1, "dynamic", taken.serverPort(), 0), "Could not listen on 127.0.0.1:%1", "portForwarding.start"},
        {"server refuses the remote listener", rule(1, "remote", 8080, freePort(), 2),
         "Remote SSH server refused remote port forwarding.", "portForwarding.start"},
        {"right missing on a shared host", rule(1, "remote", 8080, freePort(), 3),
         "Remote Forward is not allowed for this shared host.", ""},
        {"private network host", rule(1, "local", freePort(), 80, 4), "Private network is managed by Tarvex Network on desktop.", ""},
        {"sealed credentials, vault locked", rule(1, "local", freePort(), 80, 5), "Vault is locked.", ""},
        {"port not a number", noPort, "Invalid local_port.", "portForwarding.start"},
        {"target sealed while the vault was locked", locked, "Unlock your vault to start this port forwarding rule.", ""},
        {"target sealed for another vault", foreign,
         "Port forwarding access key is not valid for your vault. Recreate this rule.", ""},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        reports.clear();
        EXPECT_TRUE(startFailure(testCase.row).startsWith(QString(testCase.message).replace("%1", QString::number(taken.serverPort()))));
        EXPECT_TRUE(runner->state().isEmpty());
        EXPECT_EQ(reportedOperations(), testCase.report.isEmpty() ? QStringList{} : QStringList{testCase.report});
    }
    // The refusal was written before the start failed.
    ASSERT_EQ(auditEvents.size(), 1);
    EXPECT_EQ(auditEvents[0], (QJsonObject{{"event_type", "policy_blocked"}, {"status", "blocked"},
                                           {"message", "port_forward_remote is not allowed for this shared host."},
                                           {"metadata", QJsonObject{{"policy", "port_forward_remote"}, {"rule_id", 1},
                                                                    {"forward_type", "remote"}, {"host_id", 3},
                                                                    {"host_label", "test"}, {"hostname", "127.0.0.1"}}}}));

    // A key the store does not know, and a user who does not trust it.
    store.remove(QStringLiteral("127.0.0.1"), server->port());
    trustKeys = false;
    makeRunner();
    EXPECT_EQ(startFailure(rule(1, "local", freePort(), 80)),
        QStringLiteral("The host key of 127.0.0.1:%1 was not accepted, so the forward did not start.").arg(server->port()));
    EXPECT_TRUE(runner->state().isEmpty());
}

TEST_F(PortForwardingTest, RemoteForwardComesBackToTheLocalPortUntilStopped)
{
    makeRunner();
    TargetServer echo;
    const int remotePort = freePort();
    runTask(begin(rule(4, "remote", echo.port(), remotePort)), kSshTaskLimitMs);
    ASSERT_TRUE(runner->isRunning(4));

    Peer visitor(remotePort);
    ASSERT_TRUE(visitor.connected());
    visitor.socket.write("knock knock");
    EXPECT_TRUE(waitUntil([&] { return visitor.received == "knock knock"; }, kSshTaskLimitMs)) << visitor.received.constData();
    EXPECT_EQ(echo.accepted, 1);

    runTask(runner->stop(4), kSshTaskLimitMs);
    EXPECT_TRUE(visitor.closedByPeer());
    Peer late(remotePort);
    EXPECT_TRUE(late.closedByPeer()) << "the server stopped listening";
    EXPECT_EQ(auditLines(2), (QStringList{"port_forward_started info Remote Forward started",
                                          "port_forward_stopped info Remote Forward stopped"}));
}

// One side stops sending and waits for the answer: the forward passes the end on and keeps
// the other direction open (and the connection's other channels keep moving meanwhile).
TEST_F(PortForwardingTest, EitherSideMayEndItsHalfFirstAndStillGetsTheAnswer)
{
    makeRunner();
    int targetPort = 0;
    const int listener = raw_tcp::listenOn(targetPort);
    const struct {
        const char *name;
        const char *kind;
        bool visitorEndsFirst;
    } cases[] = {
        {"remote, the visitor ends first", "remote", true},
        {"remote, the target ends first", "remote", false},
        {"local, the visitor ends first", "local", true},
        {"local, the target ends first", "local", false},
    };
    qint64 id = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int front = freePort();
        const bool remote = QLatin1String(c.kind) == QLatin1String("remote");
        runTask(begin(remote ? rule(id, "remote", targetPort, front) : rule(id, "local", front, targetPort)), kSshTaskLimitMs);
        // Twice: an end passed on must not hold up the forward's next connection.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const bool visitorFirst = c.visitorEndsFirst;
            auto target = std::async(std::launch::async, [listener, visitorFirst] {
                const int fd = raw_tcp::acceptOne(listener);
                QByteArray heard;
                if (visitorFirst) {
                    heard = raw_tcp::readToEnd(fd);
                    raw_tcp::sendAll(fd, "got " + heard);
                } else {
                    raw_tcp::sendAll(fd, "hello");
                    raw_tcp::endWriting(fd);
                    heard = raw_tcp::readToEnd(fd);
                }
                raw_tcp::closeSocket(fd);
                return heard;
            });
            auto visitor = std::async(std::launch::async, [front, visitorFirst] {
                const int fd = raw_tcp::connectTo(front);
                QByteArray heard;
                if (visitorFirst) {
                    raw_tcp::sendAll(fd, "ping");
                    raw_tcp::endWriting(fd);
                    heard = raw_tcp::readToEnd(fd);
                } else {
                    heard = raw_tcp::readToEnd(fd);
                    raw_tcp::sendAll(fd, "bye");
                }
                raw_tcp::closeSocket(fd);
                return heard;
            });
            const auto done = [](auto &side) { return side.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
            EXPECT_TRUE(waitUntil([&] { return done(target) && done(visitor); }, kSshTaskLimitMs));
            EXPECT_EQ(visitor.get(), visitorFirst ? QByteArray("got ping") : QByteArray("hello"));
            EXPECT_EQ(target.get(), visitorFirst ? QByteArray("ping") : QByteArray("bye"));
        }
        runTask(runner->stop(id), kSshTaskLimitMs);
        ++id;
    }
    raw_tcp::closeSocket(listener);
}

TEST_F(PortForwardingTest, ALocalForwardTheServerRefusesReportsEachConnection)
{
    host(2, server->startWithForwarding(QStringLiteral("remote")));
    makeRunner();
    TargetServer echo;
    const int localPort = freePort();
    runTask(begin(rule(6, "local", localPort, echo.port(), 2)), kSshTaskLimitMs);
    Peer peer(localPort);
    EXPECT_TRUE(peer.closedByPeer());
    EXPECT_TRUE(waitUntil([&] { return reportedOperations().contains("portForwarding.localConnection"); }));
    EXPECT_TRUE(reports.last().message.contains("open failed")) << reports.last().message.toStdString();
    EXPECT_EQ(echo.accepted, 0);
}

TEST_F(PortForwardingTest, SocksForwardServesCurlAndRefusesWhatItDoesNotServe)
{
    makeRunner();
    TargetServer web(true);
    const int socksPort = freePort();
    runTask(begin(rule(9, "dynamic", socksPort, 0)), kSshTaskLimitMs);

    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
        QStringLiteral("--socks5-hostname"), QStringLiteral("127.0.0.1:%1").arg(socksPort),
        QStringLiteral("http://localhost:%1/").arg(web.port())});
    EXPECT_TRUE(waitUntil([&] { return curl.state() == QProcess::NotRunning; }, kSshTaskLimitMs));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("through socks\n")) << curl.readAllStandardError().constData();

    // Raw clients: what they send, what they must get back before being closed.
    const struct {
        const char *name;
        QByteArray send;
        QByteArray answer;
    } cases[] = {
        {"greeting of version 4", QByteArray::fromHex("040100"), QByteArray::fromHex("05ff")},
        {"user name and password only", QByteArray::fromHex("050102"), QByteArray::fromHex("05ff")},
        {"BIND", QByteArray::fromHex("050100") + QByteArray::fromHex("050200017f0000010050"),
         QByteArray::fromHex("0500") + QByteArray::fromHex("05070001000000000000")},
        {"unknown address type", QByteArray::fromHex("050100") + QByteArray::fromHex("050100097f0000010050"),
         QByteArray::fromHex("0500") + QByteArray::fromHex("05080001000000000000")},
        {"unreachable target", QByteArray::fromHex("050100") + QByteArray::fromHex("050100017f000001")
             + QByteArray::fromHex(QByteArray::number(freePort(), 16).rightJustified(4, '0')),
         QByteArray::fromHex("0500") + QByteArray::fromHex("05040001000000000000")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Peer client(socksPort);
        ASSERT_TRUE(client.connected());
        client.socket.write(testCase.send);
        EXPECT_TRUE(client.closedByPeer());
        EXPECT_EQ(client.received.toHex(' '), testCase.answer.toHex(' '));
    }
}

TEST_F(PortForwardingTest, SocksHoldsAtMost128ClientsAndDropsThoseThatSayNothing)
{
    makeRunner();
    const int socksPort = freePort();
    runTask(begin(rule(9, "dynamic", socksPort, 0)), kSshTaskLimitMs);

    std::vector<std::unique_ptr<Peer>> quiet;
    for (int i = 0; i < SocksServer::kMaxClients; ++i) {
        quiet.push_back(std::make_unique<Peer>(socksPort));
        ASSERT_TRUE(quiet.back()->connected());
    }
    // Each is accepted before the next one counts.
    processEvents(20);
    Peer refused(socksPort);
    EXPECT_TRUE(refused.closedByPeer());
    EXPECT_EQ(refused.received.toHex(' '), QByteArray("05 05 00 01 00 00 00 00 00 00"));

    // One leaves: a new client is served again.
    quiet.front()->socket.disconnectFromHost();
    EXPECT_TRUE(quiet.front()->closedByPeer());
    processEvents(20);
    Peer next(socksPort);
    ASSERT_TRUE(next.connected());
    next.socket.write(QByteArray::fromHex("050100"));
    EXPECT_TRUE(waitUntil([&] { return next.received == QByteArray::fromHex("0500"); }));

    // Ten seconds without a complete request: reply 6, then closed.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(quiet[i]->closedByPeer());
        EXPECT_EQ(quiet[i]->received.toHex(' '), QByteArray("05 06 00 01 00 00 00 00 00 00"));
    }
}

TEST_F(PortForwardingTest, AForwardWhoseConnectionBreaksIsShownStopped)
{
    const int port = server->startWithForwarding(QStringLiteral("yes"));
    host(2, port);
    makeRunner();
    std::optional<qint64> lost;
    QObject::connect(runner.get(), &LocalPortForwardingService::connectionLost, [&](qint64 id, const QString &) { lost = id; });
    const int localPort = freePort();
    runTask(begin(rule(8, "local", localPort, 80, 2)), kSshTaskLimitMs);
    ASSERT_TRUE(runner->isRunning(8));

    server->kill(port);
    EXPECT_TRUE(waitUntil([&] { return lost.has_value(); }, kSshTaskLimitMs));
    EXPECT_EQ(lost, 8);
    EXPECT_TRUE(runner->state().isEmpty());
    EXPECT_TRUE(reportedOperations().contains("portForwarding.connectionLost"));
    Peer late(localPort);
    EXPECT_TRUE(late.closedByPeer()) << "its listener is closed too";
}

// The app goes while the user looks at the host key: a late yes opens no listener.
TEST_F(PortForwardingTest, ARunnerGoneWhileItsHostKeyIsAskedAboutOpensNothing)
{
    store.remove(QStringLiteral("127.0.0.1"), server->port());
    makeRunner();
    QTimer answered;
    answered.setSingleShot(true);
    bool asking = false;
    const HostKeyPrompter slowYes = [&](HostKeyPrompt) -> QCoro::Task<bool> {
        asking = true;
        co_await qCoro(&answered, &QTimer::timeout);
        co_return true;
    };
    const int localPort = freePort();
    QCoro::Task<> starting = runner->start(rule(1, "local", localPort, 80), slowYes);
    ASSERT_TRUE(waitUntil([&] { return asking; }, kSshTaskLimitMs));
    runner.reset();
    answered.start(0);

    EXPECT_THROW(runTask(std::move(starting), kSshTaskLimitMs), TaskCancelled);
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, static_cast<quint16>(localPort))) << "nobody listens on the port";
    EXPECT_TRUE(auditLines(0).isEmpty()) << "no start was audited";
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(PortForwardingTest, ForwardsEndWithTheirRuleTheirHostsRightsOrTheSession)
{
    makeRunner();
    TargetServer echo;
    QJsonObject second = rule(2, "local", freePort(), echo.port());
    runTask(begin(rule(1, "local", freePort(), echo.port())), kSshTaskLimitMs);
    runTask(begin(second), kSshTaskLimitMs);
    runTask(begin(rule(3, "dynamic", freePort(), 0)), kSshTaskLimitMs);
    ASSERT_EQ(runner->state().size(), 3);

    // Rule 1 disappeared from the store.
    runTask(runner->followRules({second, rule(3, "dynamic", 0, 0)}));
    EXPECT_EQ(runner->state(), (QSet<qint64>{2, 3}));

    // The host became a shared host without SOCKS rights.
    Host host = Host::fromJson(hosts.value("/hosts/1"));
    host.isTeamHost = true;
    host.allowPortForwardDynamic = false;
    runTask(runner->followHosts({host}));
    EXPECT_EQ(runner->state(), QSet<qint64>{2});

    runTask(runner->stopForHost(99));
    EXPECT_EQ(runner->state(), QSet<qint64>{2});
    runTask(runner->stopAll());
    EXPECT_TRUE(runner->state().isEmpty());

    // A sign-out while a start is still connecting leaves nothing running afterwards.
    auto starting = begin(rule(4, "local", freePort(), echo.port()));
    runTask(runner->stopAll());
    EXPECT_THROW(runTask(std::move(starting), kSshTaskLimitMs), TaskCancelled);
    EXPECT_TRUE(runner->state().isEmpty());
}

// A stop of a rule still starting ends the start's request at the cloud instead of waiting
// for its answer, and the rule may start again at once.
TEST_F(PortForwardingTest, AStopEndsTheStartsRequestAtTheCloud)
{
    makeRunner();
    TargetServer echo;
    const auto answers = cloud.handler;
    cloud.handler = [answers](const HttpResponder::Request &request) {
        if (request.target == "/api/hosts/1")
            return HttpResponder::Answer{.silent = true};
        return answers(request);
    };
    const QJsonObject row = rule(5, "local", freePort(), echo.port());
    QCoro::Task<> starting = begin(row);
    ASSERT_TRUE(waitUntil([&] { return !cloud.requests.isEmpty(); }));
    runTask(runner->stop(5));
    EXPECT_TRUE(waitUntil([&] { return cloud.silentClosed == 1; }, 5000)) << "the host record is still asked for";
    EXPECT_THROW(runTask(std::move(starting), 5000), TaskCancelled);
    EXPECT_TRUE(runner->state().isEmpty());

    cloud.handler = answers;
    runTask(begin(row), kSshTaskLimitMs);
    EXPECT_EQ(runner->state(), QSet<qint64>{5});
}

// The member's forwards on a host shared with them, as the project's owner reads them back
// from the local cloud: started, stopped and a kind the grant leaves out.
TEST_F(PortForwardingTest, ASharedHostsForwardsReachItsAuditInTheCloud)
{
    CloudProcess localCloud;
    localCloud.start();
    ApiService member(localCloud.apiUrl());
    signUpAt(localCloud, member, QStringLiteral("member@example.com"));
    const qint64 accessId =
        localCloud.admin(QStringLiteral("/host-access"), {{"email", "member@example.com"}}).value("id").toInteger();
    ASSERT_GT(accessId, 0);
    host(1, server->port()).insert("team_host_access_id", accessId);
    QJsonObject &noSocks = host(2, server->port());
    noSocks.insert("team_host_access_id", accessId);
    noSocks.insert("allow_port_forward_dynamic", false);
    audit = std::make_unique<TeamRuntimeAuditService>(member, reporter);
    makeRunner();
    const auto events = [&] {
        return localCloud.admin(QStringLiteral("/host-access/runtime-audit"), {{"id", accessId}}).value("events").toArray();
    };

    TargetServer echo;
    runTask(begin(rule(9, "local", freePort(), echo.port())), kSshTaskLimitMs);
    ASSERT_TRUE(waitUntil([&] { return events().size() == 1; }));
    runTask(runner->stop(9), kSshTaskLimitMs);
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(startFailure(rule(10, "dynamic", freePort(), 0, 2)),
              QStringLiteral("Dynamic SOCKS is not allowed for this shared host."));

    const QJsonObject onHost1{{"host_id", 1}, {"host_label", "test"}, {"hostname", "127.0.0.1"}};
    const QJsonObject onHost2{{"host_id", 2}, {"host_label", "test"}, {"hostname", "127.0.0.1"}};
    const auto with = [](QJsonObject metadata, const QJsonObject &more) {
        for (auto entry = more.begin(); entry != more.end(); ++entry)
            metadata.insert(entry.key(), entry.value());
        return metadata;
    };
    const struct {
        const char *eventType;
        const char *status;
        const char *message;
        QJsonObject metadata;
    } expected[] = {
        {"port_forward_started", "info", "Local Forward started", with(onHost1, {{"rule_id", 9}, {"forward_type", "local"}})},
        {"port_forward_stopped", "info", "Local Forward stopped", with(onHost1, {{"rule_id", 9}, {"forward_type", "local"}})},
        {"policy_blocked", "blocked", "port_forward_dynamic is not allowed for this shared host.",
         with(onHost2, {{"policy", "port_forward_dynamic"}, {"rule_id", 10}, {"forward_type", "dynamic"}})},
    };
    const QJsonArray stored = events();
    ASSERT_EQ(stored.size(), std::size(expected));
    for (qsizetype i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(expected[i].eventType);
        const QJsonObject event = stored[i].toObject();
        EXPECT_EQ(event.value("event_type"), QString::fromLatin1(expected[i].eventType));
        EXPECT_EQ(event.value("status"), QString::fromLatin1(expected[i].status));
        EXPECT_EQ(event.value("message"), QString::fromLatin1(expected[i].message));
        EXPECT_EQ(event.value("metadata").toObject(), expected[i].metadata);
        EXPECT_EQ(event.value("device_id"), QStringLiteral("device-1"));
    }
    EXPECT_TRUE(reportedOperations().isEmpty()) << reportedOperations().join(", ").toStdString();
}
