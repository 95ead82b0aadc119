/*
 * Checks that a connection started for an SSH tab without credentials changes its text once the
 * wait for them runs out, while its status stays Connecting. The helpers build the tab and a set
 * of dependencies whose audit hook writes into a list the test owns.
 */
#include "features/terminal/ssh_terminal_connection.h"

#include "memory_preference_store.h"
#include "host_keys/known_hosts_service.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

struct Recorded {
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
    // The hook keeps a reference, so the Recorded must outlive the connection; the test declares
    // it first. An entry reads "type:policy", with nothing after the colon when the metadata has
    // no policy.
    hooks.audit = [&recorded](const Host &, const QString &type, const QString &, const QVariantMap &metadata,
                              const QString &) { recorded.audits << type + QLatin1Char(':') + metadata.value("policy").toString(); };
    return {knownHosts, {}, nullptr, hooks};
}

TEST(SshTerminalConnection, ATabWithoutCredentialsSaysSoOnceTheWaitIsOver)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    Recorded recorded;
    SshTerminalConnection::Dependencies d = dependencies(knownHosts, recorded);
    // Set before the connection is built, so the wait ends within the test's own polling.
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
