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
#include "features/terminal/terminal_session.h"

#include <QJsonArray>
#include <functional>

namespace {

struct ListSink : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &) override
    {
        reports << operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    }
    QStringList reports;
};

// The member's shell as the view drives it: keys through the filter, output to it and to
// the screen it reads.
struct GatedShell {
    GatedShell(SshChannel *channel, const Host &host, TeamRuntimeAuditService &audit)
        : shell(channel), filter(contexts, audit, QStringLiteral("tab-1"), host,
                                 [this] { return TerminalScreenReader::cursorLine(session); })
    {
        QObject::connect(shell, &SshChannel::output, shell, [this](const QByteArray &bytes) {
            screen += bytes;
            filter.noteOutput(QString::fromUtf8(bytes));
            session.feed(bytes);
            filter.noteScreen();
        });
    }
    void send(const QByteArray &bytes)
    {
        const auto decision = filter.filter(bytes);
        if (decision.send)
            shell->write(bytes);
        if (decision.blocked) {
            blocked << decision.blocked->matched;
            if (decision.blocked->matched != TerminalInputFilter::kUnreadable)
                shell->write(TerminalInputFilter::kClearLine);
        }
    }
    // Key by key, each a write of its own, as a person types.
    void typed(const QByteArray &keys)
    {
        for (const char key : keys) {
            send(QByteArray(1, key));
            runEventsFor(5);
        }
    }
    // Key by key, faster than the host echoes them.
    void typedAhead(const QByteArray &keys)
    {
        for (const char key : keys)
            send(QByteArray(1, key));
    }
    bool cursorLineEndsWith(const QString &text)
    {
        return waitUntil([&] {
            const auto line = TerminalScreenReader::cursorLine(session);
            return line && line->text.trimmed().endsWith(text);
        }, 90000);
    }
    bool printed(const QByteArray &text, qsizetype from = 0)
    {
        return waitUntil([&] { return screen.indexOf(text, from) >= 0; }, 90000);
    }

    SshChannel *shell;
    TerminalSession session{120, 30, 1000};
    TerminalContextRegistry contexts;
    TerminalInputFilter filter;
    QByteArray screen;
    QStringList blocked;
};

// The member's session on the shared host: the client, the audit it reports to and the
// gated shell, gone in that order's reverse.
struct GatedMember {
    GatedMember(ApiService &api, const std::function<SshChannel *(SshClient &)> &open, const Host &host)
        : audit(api, sink), shell(open(client), host, audit)
    {
    }
    SshClient client;
    ListSink sink;
    TeamRuntimeAuditService audit;
    GatedShell shell;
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

    // A login shell on the test sshd as the member, the host key taken as it comes.
    SshChannel *openShell(SshClient &client, int cols, int rows)
    {
        SshConnectOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = server->port();
        options.username = SshdServer::kUser;
        options.password = server->password();
        const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, knownHostsCheck(knownHosts, options.host, options.port, trust)), 90000);
        return runTask(client.openShell(QStringLiteral("xterm-256color"), cols, rows), 90000);
    }

    // The shared host, with "touch" blocked by the owner's own pattern.
    Host sharedHost() const
    {
        Host host;
        host.id = 5;
        host.label = QStringLiteral("shared box");
        host.hostname = QStringLiteral("127.0.0.1");
        host.isTeamHost = true;
        host.teamHostAccessId = accessId;
        host.commandRestrictionsEnabled = true;
        host.customBlockedCommands = {QStringLiteral("touch")};
        return host;
    }

    // The member's gated shell, at its first prompt and then at a plain "$ " one.
    void startGatedShell()
    {
        member = std::make_unique<GatedMember>(
            *api, [this](SshClient &client) { return openShell(client, 120, 30); }, sharedHost());
        GatedShell &shell = member->shell;
        ASSERT_TRUE(shell.printed("$ ")) << shell.screen.toStdString();
        shell.typed("PS1='$ '\r");
        ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    }

    QJsonArray auditEvents()
    {
        return cloud.admin(QStringLiteral("/host-access/runtime-audit"), {{"id", accessId}}).value("events").toArray();
    }

    std::unique_ptr<SshdServer> server;
    std::unique_ptr<ApiService> api;
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    qint64 accessId = 0;
    std::unique_ptr<GatedMember> member;
};

TEST_F(RestrictedTerminalTest, BlockedLineNeverReachesTheHostAndIsAudited)
{
    SshClient client;
    SshChannel *shell = openShell(client, 80, 24);
    QByteArray screen;
    QObject::connect(shell, &SshChannel::output, shell, [&](const QByteArray &bytes) { screen += bytes; });

    const Host host = sharedHost();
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
    // The shell still holds the typed text: the view erases it, so the next line is clean.
    EXPECT_TRUE(filter.pendingLine().isEmpty());
    shell->write(TerminalInputFilter::kClearLine);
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

// The ways a member walked around the gate, tried in a real bash: each blocked line is
// audited and its file never made; nothing printed turns the checks off.
TEST_F(RestrictedTerminalTest, WalkAroundsOnARealShellAreBlockedAndAudited)
{
    SshClient client;
    SshChannel *shell = openShell(client, 120, 30);
    TerminalSession session(120, 30, 1000);

    const Host host = sharedHost();
    ListSink sink;
    TeamRuntimeAuditService audit(*api, sink);
    TerminalContextRegistry contexts;
    TerminalInputFilter filter(contexts, audit, QStringLiteral("tab-1"), host,
                               [&] { return TerminalScreenReader::cursorLine(session); });
    QByteArray screen;
    QObject::connect(shell, &SshChannel::output, shell, [&](const QByteArray &bytes) {
        screen += bytes;
        filter.noteOutput(QString::fromUtf8(bytes));
        session.feed(bytes);
    });
    int blocks = 0;
    // One write as the view makes it; a blocked line is erased from the shell as the view does.
    const auto send = [&](const QByteArray &bytes) {
        const auto decision = filter.filter(bytes);
        if (decision.send)
            shell->write(bytes);
        if (decision.blocked) {
            ++blocks;
            if (decision.blocked->matched != TerminalInputFilter::kUnreadable)
                shell->write(TerminalInputFilter::kClearLine);
        }
    };
    const auto typed = [&](const QByteArray &keys) {
        for (const char key : keys)
            send(QByteArray(1, key));
    };
    // Waits until the screen's cursor line ends with the text (the shell echoed it).
    const auto echoed = [&](const QString &text) {
        return waitUntil([&] {
            const auto line = TerminalScreenReader::cursorLine(session);
            return line && line->text.trimmed().endsWith(text);
        }, 90000);
    };
    const auto prompt = [&](const QString &ps) { return echoed(ps.trimmed()); };
    const auto markerOf = [&](int n) { return server->path(QStringLiteral("winhome/walk-%1").arg(n)); };

    ASSERT_TRUE(waitUntil([&] { return screen.contains("$ "); }, 90000)) << screen.toStdString();
    typed("PS1='password: '\r");
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    // 1. A prompt that asks for a password.
    typed("touch " + markerOf(1).toUtf8());
    ASSERT_TRUE(echoed(markerOf(1)));
    typed("\r");
    // 2. A line that prints such a prompt before the command.
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    typed("echo password: ; touch " + markerOf(2).toUtf8());
    ASSERT_TRUE(echoed(markerOf(2)));
    typed("\r");
    // 3. The host stops echoing.
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    typed("stty -echo");
    ASSERT_TRUE(echoed(QStringLiteral("stty -echo")));
    typed("\r");
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    typed("touch " + markerOf(3).toUtf8() + "\r");
    // Nothing shows the keys now: the output tells when the shell is back at its prompt.
    typed("stty echo; echo echo-$((6*7))\r");
    ASSERT_TRUE(waitUntil([&] { return screen.contains("echo-42"); }, 90000)) << screen.toStdString();
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    // 4. Line editing: the command word is finished with Ctrl+A and an insert.
    typed("ouch " + markerOf(4).toUtf8());
    ASSERT_TRUE(echoed(markerOf(4)));
    send("\x01");
    send("t");
    ASSERT_TRUE(echoed(QStringLiteral("touch ") + markerOf(4)));
    runEventsFor(300);
    send("\r");
    // 5. Completion builds the command word; Ctrl+O runs the line.
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    typed("touc");
    send("\t");
    ASSERT_TRUE(echoed(QStringLiteral("touch")));
    typed(" " + markerOf(5).toUtf8());
    ASSERT_TRUE(echoed(markerOf(5)));
    runEventsFor(300);
    send("\x0f");
    // 6. A write that starts with ESC and ends the line at once.
    ASSERT_TRUE(prompt(QStringLiteral("password:")));
    send("\x1b" "b" "touch " + markerOf(6).toUtf8() + "\r");
    // The shell still runs what it is allowed to.
    // Bash drops a key typed before it has drawn the prompt that follows a Ctrl+C.
    const qsizetype beforeInterrupt = screen.size();
    send("\x03");
    ASSERT_TRUE(waitUntil([&] { return screen.indexOf("password: ", beforeInterrupt) >= 0; }, 90000))
        << screen.right(600).toStdString();
    typed("echo ok-$((20+22))\r");
    ASSERT_TRUE(waitUntil([&] { return screen.contains("ok-42"); }, 90000)) << screen.toStdString();
    for (int n = 1; n <= 6; ++n)
        EXPECT_FALSE(QFile::exists(markerOf(n))) << n;
    EXPECT_EQ(blocks, 6);

    // The owner reads every block back from the cloud.
    ASSERT_TRUE(waitUntil([&] {
        int found = 0;
        for (const QJsonValue &event : auditEvents())
            found += event.toObject().value("event_type") == QStringLiteral("policy_blocked");
        return found >= 6;
    }));
    QStringList commands;
    for (const QJsonValue &event : auditEvents()) {
        if (event.toObject().value("event_type") == QStringLiteral("policy_blocked"))
            commands << event.toObject().value("metadata").toObject().value("command").toString();
    }
    EXPECT_EQ(commands.size(), 6);
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(commands.join('\n').contains(QStringLiteral("walk-%1").arg(n))) << commands.join('\n').toStdString();
    EXPECT_TRUE(sink.reports.isEmpty()) << sink.reports.join('\n').toStdString();
}

// What would run a line past the gate is refused as a command; and a line that still ran
// unchecked (a key the member bound before the session) is reported once the prompt is back.
TEST_F(RestrictedTerminalTest, TheGateFailsClosedOnARealShell)
{
    ASSERT_NO_FATAL_FAILURE(startGatedShell());
    GatedShell &shell = member->shell;
    shell.typed("echo one-$((1+1))\r");
    ASSERT_TRUE(shell.printed("one-2"));
    for (const QByteArray &line : {QByteArray("bind '\"\\C-t\": accept-line'"), QByteArray("set -o vi"), QByteArray("!!"),
                                   QByteArray("fc -s")}) {
        ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
        shell.typed(line);
        ASSERT_TRUE(shell.cursorLineEndsWith(QString::fromUtf8(line))) << shell.screen.toStdString();
        shell.typed("\r");
    }
    EXPECT_EQ(shell.blocked, (QStringList{TerminalInputFilter::kKeyBinding, TerminalInputFilter::kEditingMode,
                                          TerminalInputFilter::kHistoryExpansion, TerminalInputFilter::kLineEditor}));

    // The member's own start-up files bound Ctrl+T to accept-line: written past the filter here.
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    const qsizetype before = shell.screen.size();
    shell.shell->write("bind '\"\\C-t\": accept-line'; echo bound-$((2+2))\r");
    ASSERT_TRUE(shell.printed("bound-4", before));
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    const QString marker = server->path(QStringLiteral("winhome/unchecked"));
    shell.typed("touch " + marker.toUtf8());
    ASSERT_TRUE(shell.cursorLineEndsWith(marker));
    runEventsFor(300);
    shell.send("\x14");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 90000)) << "the gate cannot stop this one";

    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonValue &event : auditEvents())
            if (event.toObject().value("event_type") == QStringLiteral("unchecked_command"))
                return true;
        return false;
    }, 90000));
    QStringList unchecked;
    int refused = 0;
    for (const QJsonValue &value : auditEvents()) {
        const QJsonObject event = value.toObject();
        refused += event.value("event_type") == QStringLiteral("policy_blocked");
        if (event.value("event_type") == QStringLiteral("unchecked_command"))
            unchecked << event.value("metadata").toObject().value("command").toString();
    }
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(unchecked, QStringList{QStringLiteral("touch ") + marker});
    EXPECT_TRUE(member->sink.reports.isEmpty()) << member->sink.reports.join('\n').toStdString();
}

// Secrets typed where the host does not echo never reach the transcript or the owner's
// audit; an answer the host echoes does.
TEST_F(RestrictedTerminalTest, WhatTheHostDoesNotEchoStaysOutOfTheTranscriptAndTheAudit)
{
    ASSERT_NO_FATAL_FAILURE(startGatedShell());
    GatedShell &shell = member->shell;
    const struct {
        QByteArray command;
        QByteArray prompt;
        QByteArray answer;
        QByteArray after;
    } cases[] = {
        {"python3 -c 'import getpass; getpass.getpass()'; echo py-$((1+1))", "Password: ", "PySecretOne", "py-2"},
        {"python3 -c 'import getpass; getpass.getpass(\"Code? \")'; echo code-$((2+2))", "Code? ", "CodeSecretTwo", "code-4"},
        {"read -s X; echo read-s-$((3+3))", "", "ReadSecretThree", "read-s-6"},
        {"read -p 'Answer? ' Y; echo read-$((4+4))", "Answer? ", "visible-answer", "read-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
        shell.typed(c.command);
        ASSERT_TRUE(shell.cursorLineEndsWith(QString::fromUtf8(c.command)));
        const qsizetype before = shell.screen.size();
        shell.typed("\r");
        if (!c.prompt.isEmpty())
            ASSERT_TRUE(shell.printed(c.prompt, before));
        else
            runEventsFor(500);
        shell.typed(c.answer + "\r");
        ASSERT_TRUE(shell.printed(c.after, before)) << shell.screen.mid(before).toStdString();
    }
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    runEventsFor(500);

    const QStringList commands = shell.contexts.recentCommands(QStringLiteral("tab-1"), 100);
    EXPECT_TRUE(commands.contains(QStringLiteral("visible-answer"))) << commands.join('\n').toStdString();
    QStringList audited;
    ASSERT_TRUE(waitUntil([&] { return auditEvents().size() >= 9; }, 90000));
    for (const QJsonValue &event : auditEvents())
        audited << event.toObject().value("metadata").toObject().value("command").toString();
    EXPECT_TRUE(audited.contains(QStringLiteral("visible-answer"))) << audited.join('\n').toStdString();
    // The getpass answers were not echoed; read -s asks for a secret, so its answer is one whatever the echo.
    EXPECT_EQ(audited.count(QStringLiteral("[not echoed]")), 2) << audited.join('\n').toStdString();
    EXPECT_EQ(audited.count(QStringLiteral("[secret]")), 1) << audited.join('\n').toStdString();
    for (const char *secret : {"PySecretOne", "CodeSecretTwo", "ReadSecretThree"}) {
        EXPECT_FALSE(commands.join('\n').contains(QLatin1String(secret))) << secret;
        EXPECT_FALSE(audited.join('\n').contains(QLatin1String(secret))) << secret;
    }
    EXPECT_TRUE(member->sink.reports.isEmpty()) << member->sink.reports.join('\n').toStdString();
}

// Lines typed while a command runs reach the owner's audit as typed, in order; lines typed
// with the host's echo off reach it as not echoed, never as a gap.
TEST_F(RestrictedTerminalTest, LinesTypedAheadOrUnechoedAreAuditedInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startGatedShell());
    GatedShell &shell = member->shell;
    shell.typedAhead("sleep 1; echo slept\r");
    shell.typedAhead("echo ahead-$((40+2))\r");
    shell.typedAhead("id -u\r");
    shell.typedAhead("echo last-$((1+2))\r");
    ASSERT_TRUE(shell.printed("last-3")) << shell.screen.toStdString();
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    shell.typed("stty -echo\r");
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    qsizetype before = shell.screen.size();
    shell.typed("echo hidden-$((1+1))\r");
    ASSERT_TRUE(shell.printed("hidden-2", before));
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    before = shell.screen.size();
    shell.typed("stty echo\r");
    // The line typed unechoed leaves the old prompt's line as it was: wait for the next.
    ASSERT_TRUE(shell.printed("$ ", before));
    before = shell.screen.size();
    shell.typed("echo shown-$((2+2))\r");
    ASSERT_TRUE(shell.printed("shown-4", before));

    const QStringList expected{QStringLiteral("PS1='$ '"),
                               QStringLiteral("sleep 1; echo slept"),
                               QStringLiteral("echo ahead-$((40+2))"),
                               QStringLiteral("id -u"),
                               QStringLiteral("echo last-$((1+2))"),
                               QStringLiteral("stty -echo"),
                               QStringLiteral("[not echoed]"),
                               QStringLiteral("[not echoed]"),
                               QStringLiteral("echo shown-$((2+2))")};
    QStringList audited;
    const auto entered = [&] {
        audited.clear();
        for (const QJsonValue &value : auditEvents()) {
            const QJsonObject event = value.toObject();
            if (event.value("event_type") == QStringLiteral("command_entered"))
                audited << event.value("metadata").toObject().value("command").toString();
        }
        return audited.size() >= expected.size();
    };
    ASSERT_TRUE(waitUntil(entered, 90000)) << audited.join('\n').toStdString();
    EXPECT_EQ(audited.join('\n').toStdString(), expected.join('\n').toStdString());
    QStringList recent = expected;
    recent.removeAll(QStringLiteral("[not echoed]"));
    EXPECT_EQ(shell.contexts.recentCommands(QStringLiteral("tab-1"), 100).join('\n').toStdString(),
              recent.join('\n').toStdString());
    EXPECT_TRUE(member->sink.reports.isEmpty()) << member->sink.reports.join('\n').toStdString();
}

// Keys typed before the shell's next prompt are shown at it and checked with their line, with
// no alarm to the owner; a line typed into a program without a prompt that echoes it, and a
// password typed ahead that the program reading it unechoed prints back after a prompt of
// its own, reach the audit as the screen showed them.
TEST_F(RestrictedTerminalTest, TypingAheadIsAuditedAsTheHostShowedIt)
{
    ASSERT_NO_FATAL_FAILURE(startGatedShell());
    GatedShell &shell = member->shell;
    QStringList expected{QStringLiteral("PS1='$ '")};
    for (int round = 0; round < 20; ++round) {
        const QByteArray n = QByteArray::number(round);
        shell.typedAhead("sleep 0.1; echo first-" + n + "\recho sec");
        ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("echo sec"))) << shell.screen.toStdString();
        shell.typed("ond-$((" + n + "+1))\r");
        ASSERT_TRUE(shell.printed("second-" + QByteArray::number(round + 1))) << shell.screen.toStdString();
        ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
        expected << QStringLiteral("sleep 0.1; echo first-") + QString::fromUtf8(n) << QStringLiteral("echo second-$((%1+1))").arg(round);
    }
    // The keys typed ahead are checked with the rest of their line.
    shell.typedAhead("echo third\rtou");
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("tou")));
    shell.typed("ch /tmp/ahead\r");
    EXPECT_EQ(shell.blocked, QStringList{QStringLiteral("touch")});
    expected << QStringLiteral("echo third");
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));

    // A loop typed ahead: the shell shows its lines after its continuation prompt.
    const qsizetype beforeLoop = shell.screen.size();
    shell.typedAhead("for i in 1 2\rdo echo loop-$((i*7))\rdone\r");
    ASSERT_TRUE(shell.printed("loop-14", beforeLoop));
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    expected << QStringLiteral("for i in 1 2") << QStringLiteral("do echo loop-$((i*7))") << QStringLiteral("done");

    shell.typed("cat\r");
    runEventsFor(300);
    shell.typed("said-to-cat");
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("said-to-cat")));
    const qsizetype beforeAnswer = shell.screen.size();
    shell.typed("\r");
    ASSERT_TRUE(shell.printed("said-to-cat", beforeAnswer));
    shell.typed("\x03");
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    expected << QStringLiteral("cat") << QStringLiteral("said-to-cat");

    const qsizetype beforeSecret = shell.screen.size();
    shell.typed("sh -c 'stty -echo; sleep 1; read p; stty echo; echo \"deploy> $p\"'\r");
    // Typed once the shell has left its line editor, while the program is busy with the echo off.
    ASSERT_TRUE(shell.printed("\x1b[?2004l", beforeSecret));
    runEventsFor(300);
    shell.typedAhead("AheadSecret9\r");
    ASSERT_TRUE(shell.printed("deploy> AheadSecret9", beforeSecret)) << shell.screen.mid(beforeSecret).toStdString();
    ASSERT_TRUE(shell.cursorLineEndsWith(QStringLiteral("$")));
    shell.typed("echo after-$((2+3))\r");
    ASSERT_TRUE(shell.printed("after-5", beforeSecret));
    expected << QStringLiteral("sh -c 'stty -echo; sleep 1; read p; stty echo; echo \"deploy> $p\"'")
             << QStringLiteral("[not echoed]") << QStringLiteral("echo after-$((2+3))");

    QStringList audited;
    QStringList unchecked;
    const auto entered = [&] {
        audited.clear();
        unchecked.clear();
        for (const QJsonValue &value : auditEvents()) {
            const QJsonObject event = value.toObject();
            const QString command = event.value("metadata").toObject().value("command").toString();
            if (event.value("event_type") == QStringLiteral("command_entered"))
                audited << command;
            else if (event.value("event_type") == QStringLiteral("unchecked_command"))
                unchecked << command;
        }
        return audited.size() >= expected.size();
    };
    ASSERT_TRUE(waitUntil(entered, 90000)) << audited.join('\n').toStdString();
    EXPECT_EQ(audited.join('\n').toStdString(), expected.join('\n').toStdString()) << shell.screen.right(1500).toStdString();
    EXPECT_TRUE(unchecked.isEmpty()) << unchecked.join('\n').toStdString();
    EXPECT_FALSE(shell.contexts.recentCommands(QStringLiteral("tab-1"), 100).join('\n').contains("AheadSecret9"));
    EXPECT_TRUE(member->sink.reports.isEmpty()) << member->sink.reports.join('\n').toStdString();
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
