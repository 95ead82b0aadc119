/*
 * Checks tabs from the notifier's side: a change in the tab list reaches a surface, and the
 * surface's view answers with a connection, a shell or an opened address. Surfaces listens to the
 * notifier and passes every record on to the surface of its tab, so the tests act on tabs() or on
 * a view and then read the other. The host lookup's replies are canned in hostStatus and hostJson,
 * which have to be set before the call that fetches them. Opened addresses are recorded in urls,
 * where the browser test counts them.
 */
#include "terminal_tabs_fixture.h"

#include "key_input.h"
#include "l10n/localization_scope.h"
#include "features/workspaces/terminal_surface.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/browser_tab_view.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

namespace {

// A surface for every tab, kept current as the home screen does.
class Surfaces {
public:
    // Both arguments are kept by reference and have to outlive this object, so the tests declare
    // their dependencies first. The direct sync covers tabs that exist already, since the signal
    // tells of later changes only.
    Surfaces(TabsNotifier &tabs, const TerminalViewDependencies &views) : _tabs(tabs), _views(views)
    {
        // Naming _context as the receiver ends the connection when this object is destroyed, so
        // the lambda cannot run with a dangling this.
        QObject::connect(&tabs, &Notifier::changed, &_context, [this] { sync(); });
        sync();
    }

    // Gives null for an id that has had no tab so far. The surface stays owned by the map, and
    // callers merely borrow the pointer.
    TerminalSurface *of(const QString &tabId) const { return _made.value(tabId).get(); }

private:
    // Makes a surface the first time a tab id appears and afterwards just hands it the current
    // record, so a view keeps its state across changes. A surface stays in the map when its tab is
    // removed.
    void sync()
    {
        for (const TerminalTab &tab : _tabs.state().tabs) {
            if (!_made.contains(tab.tabId)) {
                _made.insert(tab.tabId, std::make_shared<TerminalSurface>(tab, _views));
                _made[tab.tabId]->resize(800, 480);
                _made[tab.tabId]->show();
            }
            _made[tab.tabId]->setTab(tab);
        }
    }

    TabsNotifier &_tabs;
    const TerminalViewDependencies &_views;
    QObject _context;
    QHash<QString, std::shared_ptr<TerminalSurface>> _made;
};

TEST_F(TerminalTabsTest, AFailedCredentialsLookupShowsItsReasonAndItsRetryConnects)
{
    // A port nothing listens on: the connection after the retry fails at once.
    QTcpServer probe;
    // Port 0 lets the system pick a free port, whose number is read before the socket is closed
    // again.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int closedPort = probe.serverPort();
    probe.close();
    hostStatus = 500;
    hostJson = R"({"message":"Host lookup is down."})";
    const TerminalViewDependencies dependencies = views();
    Surfaces surfaces(tabs(), dependencies);
    Host host;
    host.id = 5;
    host.label = QStringLiteral("db-1");
    runTask(tabs().connectHost(host, 3));
    const QString tabId = tabs().state().tabs.at(0).tabId;
    SshTerminalView *view = surfaces.of(tabId)->sshView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bodyName(), QStringLiteral("credentialsError"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("credentialsReason"))->text(), QStringLiteral("Host lookup is down."));
    // The tab has its session id although the host lookup failed, so the two do not depend on each
    // other.
    EXPECT_EQ(tabs().state().tabs.at(0).sessionId, QStringLiteral("sess-1"));
    runEventsFor(300);
    EXPECT_EQ(view->bodyName(), QStringLiteral("credentialsError")) << "never the endless wait";

    // The retry now gets a good reply that names the closed port. A connection error is then the
    // proof of success here: the credentials arrived and were used, and the body moved on from the
    // lookup's error.
    hostStatus = 200;
    hostJson = QStringLiteral(R"({"id":5,"label":"db-1","hostname":"127.0.0.1","port":%1,"username":"ops"})")
                   .arg(closedPort)
                   .toUtf8();
    view->findChild<QPushButton *>(QStringLiteral("credentialsRetry"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == SshTerminalConnection::Status::Error; }));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
    EXPECT_EQ(tabs().state().tabs.at(0).credentials->port, closedPort);
}

TEST_F(TerminalTabsTest, ALocalShellTabRunsAShellThatTakesTyping)
{
    const TerminalViewDependencies dependencies = views();
    Surfaces surfaces(tabs(), dependencies);
    const QString tabId = tabs().openLocalTerminal(3);
    TerminalWidget *terminal = surfaces.of(tabId)->terminal();
    ASSERT_NE(terminal, nullptr);
    // The transport appears once the shell has been started, and keys pressed earlier would have
    // nothing to go to.
    ASSERT_TRUE(waitUntil([&] { return surfaces.of(tabId)->session()->transport() != nullptr; }));
    terminal->setFocus();
    for (const QChar c : QStringLiteral("echo local-$((20+22))"))
        pressKey(terminal, Qt::Key_unknown, QString(c));
    pressKey(terminal, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(waitUntil([&] { return terminal->visibleLines().join(QLatin1Char('\n')).contains(QStringLiteral("local-42")); }));

    tabs().removeTab(tabId);
    // The surface is still held by surfaces at this point, so the end of the PTY session has to
    // follow from removing the tab and not from destroying its view.
    EXPECT_TRUE(waitUntil([&] { return container->localPtyServiceProvider().session(tabId) == nullptr; }));
}

TEST_F(TerminalTabsTest, ABrowserTabOpensOnlyWebAddresses)
{
    const TerminalViewDependencies dependencies = views();
    Surfaces surfaces(tabs(), dependencies);
    const QString tabId = tabs().openBrowser(3);
    BrowserTabView *view = surfaces.of(tabId)->browserView();
    ASSERT_NE(view, nullptr);
    auto *opened = view->findChild<QLabel *>("browserOpened");
    EXPECT_EQ(opened->text(), "Enter a URL to open a browser tab.");
    EXPECT_EQ(view->shownAddress(), "") << "the hint is no address";
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    EXPECT_EQ(opened->text(), "Geben Sie eine URL ein, um einen Browser-Tab zu öffnen.");
    // The hint has just changed its words in the same label, and the address must still be empty,
    // so it cannot simply be the label's text.
    EXPECT_EQ(view->shownAddress(), "");
    struct Case {
        const char *typed;
        const char *opened; // empty: nothing opens
    };
    // A typed address without a scheme gets https, and outer spaces are trimmed. A space inside, a
    // scheme other than http or https, and a scheme with no host after it all open nothing.
    const QList<Case> cases{
        {"   ", ""},
        {"example.com/docs?q=1", "https://example.com/docs?q=1"},
        {"example.com/a b", ""},
        {"  http://intranet.local:8080/x  ", "http://intranet.local:8080/x"},
        {"file:///etc/passwd", ""},
        {"javascript://alert(1)", ""},
        {"ftp://files.example.com", ""},
        {"https://", ""},
    };
    for (const Case &c : cases) {
        // All cases share one view and one list of opened addresses, so each is measured against
        // the count just before it.
        const qsizetype before = urls->opened.size();
        view->addressField()->setText(QString::fromUtf8(c.typed));
        view->openTyped();
        if (QByteArray(c.opened).isEmpty()) {
            EXPECT_EQ(urls->opened.size(), before) << c.typed;
            continue;
        }
        ASSERT_EQ(urls->opened.size(), before + 1) << c.typed;
        EXPECT_EQ(urls->opened.last().toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened)) << c.typed;
        EXPECT_EQ(tabs().state().tab(tabId)->browserUrl, QString::fromUtf8(c.opened)) << c.typed;
        EXPECT_EQ(view->shownAddress(), QString::fromUtf8(c.opened)) << c.typed;
    }
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    // The intranet address was the last one accepted. The four refused entries after it and the
    // change of language must all have left it in place.
    EXPECT_EQ(opened->text(), "http://intranet.local:8080/x") << "a language switch keeps the opened address";
}

} // namespace
