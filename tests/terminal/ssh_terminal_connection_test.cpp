#include "terminal/ssh_terminal_connection.h"

#include "memory_preference_store.h"
#include "services/known_hosts_service.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

struct Recorded {
    QStringList input;
    QStringList audits;
};

TerminalTab sshTab(bool teamHost, bool pasteAllowed)
{
    TerminalTab tab;
    tab.tabId = QStringLiteral("tab-1-1");
    tab.type = QStringLiteral("ssh");
    tab.host.id = 4;
    tab.host.label = QStringLiteral("web");
    tab.host.isTeamHost = teamHost;
    tab.host.allowClipboardPaste = pasteAllowed;
    return tab;
}

SshTerminalConnection::Dependencies dependencies(KnownHostsService &knownHosts, Recorded &recorded)
{
    SshTerminalConnection::Hooks hooks;
    hooks.recordInput = [&recorded](const QString &text) { recorded.input << text; };
    hooks.audit = [&recorded](const Host &, const QString &type, const QString &, const QVariantMap &metadata,
                              const QString &) { recorded.audits << type + QLatin1Char(':') + metadata.value("policy").toString(); };
    return {knownHosts, {}, nullptr, hooks};
}

TEST(SshTerminalConnection, SharedHostsWithoutPasteRightDropPastesButNotTyping)
{
    struct Case {
        const char *name;
        bool team;
        bool pasteAllowed;
        QByteArray bytes;
        bool passes;
    };
    const QList<Case> cases{
        {"a typed key", true, false, "l", true},
        {"Enter alone", true, false, "\r", true},
        {"a line feed alone", true, false, "\n", true},
        {"two bytes with a line break", true, false, "l\r", false},
        {"eight bytes without a break", true, false, "ls -la /", true},
        {"nine bytes", true, false, "ls -la /t", false},
        {"a pasted line on a host that allows it", true, true, "rm -rf /tmp/x\n", true},
        {"a pasted line on an own host", false, false, "rm -rf /tmp/x\n", true},
        {"nothing", true, false, "", false},
    };
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    for (const Case &c : cases) {
        Recorded recorded;
        SshTerminalConnection connection(sshTab(c.team, c.pasteAllowed), dependencies(knownHosts, recorded));
        connection.write(c.bytes);
        EXPECT_EQ(recorded.input.size(), c.passes ? 1 : 0) << c.name;
        const bool audited = !c.passes && !c.bytes.isEmpty();
        EXPECT_EQ(recorded.audits, audited ? QStringList{"policy_blocked:clipboard_paste"} : QStringList{}) << c.name;
    }
}

TEST(SshTerminalConnection, ATabWithoutCredentialsSaysSoOnceTheWaitIsOver)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    Recorded recorded;
    SshTerminalConnection::Dependencies d = dependencies(knownHosts, recorded);
    d.credentialsWaitMs = 50;
    SshTerminalConnection connection(sshTab(false, true), d);
    connection.start();
    EXPECT_EQ(connection.statusText(), QStringLiteral("Connecting to web..."));
    EXPECT_FALSE(connection.credentialsWaitOver());
    ASSERT_TRUE(waitUntil([&] { return connection.credentialsWaitOver(); }));
    EXPECT_EQ(connection.statusText(), QStringLiteral("Connection details are still loading."));
    EXPECT_EQ(connection.status(), SshTerminalConnection::Status::Connecting);
    EXPECT_TRUE(recorded.audits.isEmpty()) << "nothing was opened, so nothing closes";
}

} // namespace
