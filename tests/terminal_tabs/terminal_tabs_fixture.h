/*
 * Runs a whole AppContainer with in-memory stores and a fake cloud, and gives tests the steps to
 * open and drive SSH terminal views on it. The cloud's handler passes requests to answer(), while
 * a view talks to the sshd held in server. A test calls startServer() first, because
 * trustServerKey() and sshTab() read the port from it, and then hands the tab to open(). cloud and
 * server live as long as the fixture, while restartApp() swaps the container between them, so
 * recorded requests survive a restart and stored known hosts do not.
 */
#pragma once

#include "app/app_container.h"
#include "http_responder.h"
#include "key_input.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "inventory/account_lists.h"
#include "features/terminal/tabs_notifier.h"
#include "recording_url_launcher.h"
#include "host_keys/known_hosts_service.h"
#include "cloud/log_service.h"
#include "sshd_server.h"
#include "test_loop.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_view_dependencies.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

// A container on fakes (the cloud is an HttpResponder) whose tabs and views the tests
// drive; `server` is a real sshd started by the tests that need one.
class TerminalTabsTest : public ::testing::Test {
protected:
    TerminalTabsTest()
    {
        // Set before the container exists, so a request sent while it is being built finds a
        // handler. The call is virtual: a subclass's answer() takes effect only once the base
        // constructor has finished.
        cloud.handler = [this](const HttpResponder::Request &request) { return answer(request); };
        makeContainer();
    }

    ~TerminalTabsTest() override { endContainer(); }

    // A new app on the same cloud: nothing of the last one is kept.
    void restartApp()
    {
        // The old container goes completely before the new one is built. A test drops its views
        // first and calls trustServerKey() again afterwards, since the new stores start empty.
        endContainer();
        makeContainer();
    }

    void makeContainer()
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        // Borrowed before the move empties launcher. It is set anew with each container, so a copy
        // kept across restartApp() would point at the old one.
        urls = launcher.get();
        dependencies.urlLauncher = std::move(launcher);
        container = std::make_unique<AppContainer>(std::move(dependencies));
    }

    void endContainer()
    {
        // Tabs go first, and the events this queues run while the services they may use still
        // exist. Resetting the container straight away would leave that work to run after them.
        container->tabsProvider().clear();
        processEvents();
        container.reset();
    }

    virtual HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        // The trailing slash matters: "/api/hosts/5" gets the single host here, while "/api/hosts"
        // falls through to the empty list below.
        if (request.target.startsWith("/api/hosts/"))
            return {hostStatus, hostJson};
        if (request.target == "/api/snippets")
            return {200, snippetsJson};
        // Must come before the list case, which matches the same path for the other methods and
        // would answer a POST with "[]".
        if (request.target == "/api/sessions" && request.method == "POST")
            return {200, R"({"session_id":"sess-1"})"};
        if (request.target == "/api/sessions" || request.target == "/api/workspaces" || request.target == "/api/hosts")
            return {200, "[]"};
        // A path that is not listed still succeeds, with an empty object. A test that needs a
        // failure sets hostStatus or overrides answer().
        return {200, "{}"};
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }
    KnownHostsService &knownHosts() { return container->knownHostsServiceProvider(); }
    TerminalViewDependencies views()
    {
        // Built afresh for each view from the current container. useMultiplexer is read at this
        // moment, so changing it later does not affect a view that is already open.
        return {tabs(), container->settingsProvider(), container->localPtyServiceProvider(), knownHosts(),
                container->logServiceProvider(), *urls, container->hostTerminalLayoutProvider(),
                container->sftpPreferencesProvider(), container->terminalServicesProvider(), container->accountListsProvider().snippets(), useMultiplexer};
    }

    void startServer() { server = std::make_unique<SshdServer>(); }

    std::unique_ptr<SshTerminalView> open(const TerminalTab &tab, QSize size = {900, 520})
    {
        // The caller owns the view. As a local of the test body it is destroyed before the
        // fixture's destructor ends the container.
        auto view = std::make_unique<SshTerminalView>(tab, views(), SshTerminalView::Actions{});
        view->resize(size);
        view->show();
        return view;
    }

    void trustServerKey(const QString &md5 = {}, const QString &sha256 = {})
    {
        const QString pub = QStringLiteral("host_ed25519.pub");
        // Stored under the address and port that sshTab() connects to. An empty argument means the
        // server's real fingerprint; passing another value records a key that does not match.
        knownHosts().add({QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("ssh-ed25519"),
                          md5.isEmpty() ? server->fingerprint(pub, QStringLiteral("md5")) : md5,
                          KnownHostsService::timestampNow(),
                          sha256.isEmpty() ? server->fingerprint(pub, QStringLiteral("sha256")) : sha256});
    }

    static bool shows(SshTerminalView &view, const QString &text)
    {
        // Rows are joined with a line feed, so a text that wraps onto a second row is not found.
        return view.terminal()->visibleLines().join(QLatin1Char('\n')).contains(text);
    }

    // The bodies of the runtime audit events posted for a grant, oldest first.
    QStringList auditBodies(qint64 grant) const
    {
        // Grant 42 gives "/api/teams/host-access/42/runtime-audit", and the whole target must be
        // equal to it.
        const QByteArray path = "/api/teams/host-access/" + QByteArray::number(grant) + "/runtime-audit";
        QStringList bodies;
        for (const HttpResponder::Request &request : cloud.requests)
            if (request.target == path)
                bodies << QString::fromUtf8(request.body);
        return bodies;
    }

    // The open toolbar menu's row with that key, once the menu shows.
    static QWidget *menuRow(const QString &key, int limitMs = kWaitMs)
    {
        QWidget *row = nullptr;
        // The popup and its rows are looked up again on each poll, as either may appear late. On
        // timeout row is still null, so callers check it before use.
        waitUntil([&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            for (QWidget *candidate : menu->findChildren<QWidget *>(QStringLiteral("menuRow")))
                if (candidate->property("key").toString() == key)
                    row = candidate;
            return row != nullptr;
        }, limitMs);
        return row;
    }

    // Types as a person does, key by key, then Enter.
    static void typeLine(SshTerminalView &view, const QString &line)
    {
        view.terminal()->setFocus();
        // The character travels as the event's text, so the key code can stay unknown.
        for (const QChar c : line)
            pressKey(view.terminal(), Qt::Key_unknown, QString(c));
        pressKey(view.terminal(), Qt::Key_Return, QStringLiteral("\r"));
    }

    // An SSH tab of the test server with the given password (or the server's own).
    TerminalTab sshTab(const std::optional<QString> &password = std::nullopt) const
    {
        TerminalTab tab;
        tab.tabId = QStringLiteral("tab-1-1");
        tab.host.id = 5;
        tab.host.label = QStringLiteral("test-box");
        tab.host.hostname = QStringLiteral("127.0.0.1");
        tab.title = tab.host.label;
        tab.type = QStringLiteral("ssh");
        tab.group = tab_ids::kWorkspacesGroup;
        tab.workspaceId = 3;
        SshCredentials credentials;
        credentials.host = QStringLiteral("127.0.0.1");
        credentials.port = server->port();
        credentials.username = SshdServer::kUser;
        // nullopt means the server's own password, while an empty string is used as given.
        // server->password() is evaluated in both cases, so the server must have been started.
        credentials.password = password.value_or(server->password());
        tab.credentials = credentials;
        return tab;
    }

    // Declared before container, so it is also destroyed after it.
    HttpResponder cloud;
    int hostStatus = 200;
    QByteArray snippetsJson = "[]";
    // Shares id 5 with the host of sshTab() but has another label and address, so the two can be
    // told apart.
    QByteArray hostJson = R"({"id":5,"label":"db-1","hostname":"10.0.0.5","port":22,"username":"ops"})";
    RecordingUrlLauncher *urls = nullptr;
    // Views keep their SSH session in the host's tmux.
    bool useMultiplexer = false;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<SshdServer> server;
};
