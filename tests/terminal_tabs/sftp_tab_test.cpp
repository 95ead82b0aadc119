/*
 * Puts sftp tabs on a TerminalSurface and follows them from credentials to a working connection
 * with a local SSH server. Tab records go in through setTab, the browser raises its host-key
 * question, and the test clicks the trust button so that the connection can go on. One test then
 * looks at the stores which that answer reached, the other at the audit request that arrives at
 * the fixture's HTTP responder. The connection advances while events run, so its results are
 * polled with waitUntil.
 */
#include "terminal_tabs_fixture.h"

#include "features/workspaces/terminal_surface.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_preferences.h"
#include "features/sftp/sftp_host_key_dialog.h"
#include "features/sftp/sftp_browser.h"
#include "features/sftp/sftp_pane.h"

#include <QJsonDocument>
#include <QPushButton>

TEST_F(TerminalTabsTest, AnSftpTabConnectsItsBrowserWhenTheCredentialsArrive)
{
    startServer();
    TerminalTab tab = sshTab();
    tab.tabId = QStringLiteral("sftp-1");
    tab.type = QStringLiteral("sftp");
    TerminalTab waiting = tab;
    // The copy differs from tab in its credentials alone, so whatever starts at the later
    // setTab(tab) is due to their arrival.
    waiting.credentials.reset();
    const TerminalViewDependencies dependencies = views();
    TerminalSurface surface(waiting, dependencies);
    surface.resize(1100, 640);
    surface.show();
    surface.setTab(waiting);
    SftpBrowser *browser = surface.sftpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->connection(), nullptr) << "no connection before the credentials";

    surface.setTab(tab);
    // The SFTP browser's own host-key question for a key neither store knows; it names its tab.
    SftpHostKeyDialog *question = nullptr;
    // The dialog does not exist until the server has presented its key, so it is looked up again
    // on every poll. The assignment inside the condition keeps the pointer for the lines below.
    ASSERT_TRUE(waitUntil([&] { return (question = browser->findChild<SftpHostKeyDialog *>()) && question->isVisible(); }));
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Verify SFTP Host Key \u2014 ") + tab.host.label) << "it names its tab";
    question->trustButton()->click();
    const QString home = QStringLiteral("/home/") + SshdServer::kUser;
    // The remote pane takes on the login user's home folder once the session is up, which makes
    // its path a sign of a finished connection.
    ASSERT_TRUE(waitUntil([&] { return browser->remotePane()->path() == home; }));
    const QString trustKey = QStringLiteral("127.0.0.1:%1").arg(server->port());
    EXPECT_TRUE(container->sftpPreferencesProvider().trustedKey(trustKey).has_value());
    // Trusted once for the device: a terminal to the same host asks nothing more.
    ASSERT_EQ(knownHosts().getAll().size(), 1);
    EXPECT_EQ(knownHosts().getAll().first().key(), trustKey);

    // The same tab record again (a title change) connects nothing more.
    SftpConnection *connection = browser->connection();
    tab.title = QStringLiteral("renamed");
    surface.setTab(tab);
    // Comparing the pointers shows that the connection object was kept, which an equal status
    // could not show.
    EXPECT_EQ(browser->connection(), connection);
}

// The tab's browser reports to the project of a shared host, with the host the tab names.
TEST_F(TerminalTabsTest, AnSftpTabOnASharedHostReportsItsSessionToTheProject)
{
    startServer();
    TerminalTab tab = sshTab();
    tab.tabId = QStringLiteral("sftp-2");
    tab.type = QStringLiteral("sftp");
    tab.host.isTeamHost = true;
    // This id becomes part of the request path that the loop below looks for.
    tab.host.teamHostAccessId = 42;
    tab.host.allowFileUpload = true;
    const TerminalViewDependencies dependencies = views();
    TerminalSurface surface(tab, dependencies);
    surface.resize(1100, 640);
    surface.show();
    surface.setTab(tab);
    SftpHostKeyDialog *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = surface.sftpBrowser()->findChild<SftpHostKeyDialog *>()) && question->isVisible(); }));
    question->trustButton()->click();

    QJsonObject opened;
    ASSERT_TRUE(waitUntil([&] {
        for (const HttpResponder::Request &request : cloud.requests) {
            if (request.method == "POST" && request.target == "/api/teams/host-access/42/runtime-audit")
                opened = QJsonDocument::fromJson(request.body).object();
        }
        return !opened.isEmpty();
    }));
    EXPECT_EQ(opened.value("event_type"), QStringLiteral("sftp_opened"));
    EXPECT_EQ(opened.value("metadata").toObject().value("host_label"), QStringLiteral("test-box"));
}
