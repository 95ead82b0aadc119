#include "cloud_test.h"
#include "core/error_sink.h"
#include "memory_preference_store.h"
#include "features/terminal/agent_service.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "inventory/team_runtime_audit_service.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_client.h"
#include "sshd_server.h"
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_input_filter.h"

#include <QJsonArray>

namespace {

struct ListSink : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &) override
    {
        reports << operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    }
    QStringList reports;
};

} // namespace

// A member's terminal on a host an owner shared with command restrictions: the local
// cloud holds the grant and receives the audit events; the host is a real sshd.
class RestrictedTerminalTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        server = std::make_unique<SshdServer>();
        api = std::make_unique<ApiService>(cloud.apiUrl());
        signUp(*api, QStringLiteral("member@example.com"));
        accessId = cloud.admin(QStringLiteral("/host-access"), {{"email", "member@example.com"}}).value("id").toInteger();
        ASSERT_GT(accessId, 0);
    }

    QJsonArray auditEvents()
    {
        return cloud.admin(QStringLiteral("/host-access/runtime-audit"), {{"id", accessId}}).value("events").toArray();
    }

    std::unique_ptr<SshdServer> server;
    std::unique_ptr<ApiService> api;
    qint64 accessId = 0;
};

TEST_F(RestrictedTerminalTest, BlockedLineNeverReachesTheHostAndIsAudited)
{
    SshConnectOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = server->port();
    options.username = SshdServer::kUser;
    options.password = server->password();
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
    SshClient client;
    runTask(client.connectToHost(options, knownHostsCheck(knownHosts, options.host, options.port, trust)), 90000);
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), 90000);
    QByteArray screen;
    QObject::connect(shell, &SshChannel::output, shell, [&](const QByteArray &bytes) { screen += bytes; });

    Host host;
    host.id = 5;
    host.label = QStringLiteral("shared box");
    host.hostname = QStringLiteral("127.0.0.1");
    host.isTeamHost = true;
    host.teamHostAccessId = accessId;
    host.commandRestrictionsEnabled = true;
    host.customBlockedCommands = {QStringLiteral("touch")};
    ListSink sink;
    TeamRuntimeAuditService audit(*api, sink);
    TerminalContextRegistry contexts;
    TerminalInputFilter filter(contexts, audit, QStringLiteral("tab-1"), host);
    filter.setSessionId(QStringLiteral("session-1"));
    const auto typeKeys = [&](const QByteArray &keys) {
        for (const char key : keys) {
            const auto decision = filter.filter(QByteArray(1, key));
            if (decision.send)
                shell->write(QByteArray(1, key));
        }
    };

    // Typed as a person would: at a prompt, each line seen before its Enter.
    const auto prompts = [&] { return screen.count("$ "); };
    ASSERT_TRUE(waitUntil([&] { return prompts() >= 1; }, 90000)) << screen.toStdString();
    const QString marker = server->path(QStringLiteral("winhome/blocked"));
    typeKeys("touch " + marker.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return screen.contains("winhome/blocked"); }, 90000)) << screen.toStdString();
    typeKeys("\r");
    EXPECT_EQ(filter.pendingLine(), QStringLiteral("touch ") + marker);
    typeKeys("\x03");
    ASSERT_TRUE(waitUntil([&] { return prompts() >= 2; }, 90000)) << screen.toStdString();
    typeKeys("echo ok-$((20+22))\r");
    ASSERT_TRUE(waitUntil([&] { return screen.contains("ok-42"); }, 90000)) << screen.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    ASSERT_TRUE(waitUntil([&] { return auditEvents().size() >= 2; }));
    const QJsonArray events = auditEvents();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject blocked = events[0].toObject();
    EXPECT_EQ(blocked.value("event_type"), QStringLiteral("policy_blocked"));
    EXPECT_EQ(blocked.value("status"), QStringLiteral("blocked"));
    EXPECT_EQ(blocked.value("metadata").toObject().value("command").toString(), QStringLiteral("touch ") + marker);
    EXPECT_EQ(blocked.value("metadata").toObject().value("matched"), QStringLiteral("touch"));
    EXPECT_EQ(blocked.value("metadata").toObject().value("host_label"), QStringLiteral("shared box"));
    EXPECT_EQ(blocked.value("device_id"), QStringLiteral("device-1"));
    const QJsonObject entered = events[1].toObject();
    EXPECT_EQ(entered.value("event_type"), QStringLiteral("command_entered"));
    EXPECT_EQ(entered.value("metadata").toObject().value("command"), QStringLiteral("echo ok-$((20+22))"));
    EXPECT_EQ(entered.value("metadata").toObject().value("session_id"), QStringLiteral("session-1"));
    EXPECT_TRUE(sink.reports.isEmpty()) << sink.reports.join('\n').toStdString();
}

TEST_F(RestrictedTerminalTest, OnlyTheGrantsMemberWritesItsAudit)
{
    const QString path = QStringLiteral("/teams/host-access/%1/runtime-audit").arg(accessId);
    ApiService other(cloud.apiUrl());
    signUp(other, QStringLiteral("other@example.com"), QStringLiteral("device-2"));
    EXPECT_EQ(refusal(other.post(path, QJsonObject{{"event_type", "terminal_opened"}})), 404);
    EXPECT_EQ(refusal(api->post(QStringLiteral("/teams/host-access/999/runtime-audit"),
                               QJsonObject{{"event_type", "terminal_opened"}})),
              404);
    EXPECT_EQ(refusal(api->post(path, QJsonObject{{"status", "info"}})), 400);
    EXPECT_EQ(refusal(api->post(path, QJsonObject{{"event_type", "x"}, {"metadata", "text"}})), 400);
    ApiService signedOut(cloud.apiUrl());
    EXPECT_EQ(refusal(signedOut.post(path, QJsonObject{{"event_type", "x"}})), 401);
    EXPECT_TRUE(auditEvents().isEmpty());

    runTask(api->post(path, QJsonObject{{"event_type", "terminal_opened"}, {"metadata", QJsonObject{{"session_id", "s"}}}}));
    const QJsonArray events = auditEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject().value("status"), QStringLiteral("info"));
    EXPECT_FALSE(events[0].toObject().contains("message"));
}

TEST_F(RestrictedTerminalTest, CloudSessionIdsSuitTheSessionDriver)
{
    const QJsonObject host = runTask(api->post("/hosts", QJsonObject{{"label", "db"}}));
    for (int i = 0; i < 20; ++i) {
        const QString id =
            runTask(api->post("/sessions", QJsonObject{{"host_id", host.value("id")}})).value("session_id").toString();
        EXPECT_TRUE(AgentService::isValidSessionId(id)) << id.toStdString();
    }
}
