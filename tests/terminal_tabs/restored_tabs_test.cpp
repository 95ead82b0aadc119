#include "terminal_tabs_fixture.h"

#include "app/screen_dependencies.h"
#include "features/home/home_screen.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/workspaces/terminal_surface.h"
#include "features/workspaces/workspaces_notifier.h"
#include "settings/navigation.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

using Status = SshTerminalConnection::Status;

// The greeting the loud user's shell prints before its first prompt.
const QString kGreeting = QStringLiteral("Welcome to build-host-7");

class RestoredTabsTest : public TerminalTabsTest {
protected:
    HttpResponder::Answer answer(const HttpResponder::Request &request) override
    {
        if (request.target == "/api/workspaces")
            return {200, R"([{"id":3,"name":"Ops","sort_order":0}])"};
        if (request.target == "/api/sessions" && request.method == "GET")
            return {200, sessionsJson};
        return TerminalTabsTest::answer(request);
    }

    // The loud user's login on a server of the test's own that lets that user in, its
    // key trusted.
    SshCredentials loudLogin()
    {
        startServer();
        const auto [user, password] = server->loudUser();
        const int port = server->startVariant({QStringLiteral("AllowUsers %1").arg(user)});
        const QString pub = QStringLiteral("host_ed25519.pub");
        knownHosts().add({QStringLiteral("127.0.0.1"), port, QStringLiteral("ssh-ed25519"),
                          server->fingerprint(pub, QStringLiteral("md5")), KnownHostsService::timestampNow(),
                          server->fingerprint(pub, QStringLiteral("sha256"))});
        SshCredentials credentials = *sshTab().credentials;
        credentials.port = port;
        credentials.username = user;
        credentials.password = password;
        return credentials;
    }

    static bool screenShows(TerminalWidget *terminal, const QString &text)
    {
        return terminal && terminal->visibleLines().join(QLatin1Char('\n')).contains(text);
    }

    QByteArray sessionsJson = "[]";
};

// A deferred view makes nothing and sends nothing to its host until it is first shown;
// then it connects, and the host's first output is on its screen.
TEST_F(RestoredTabsTest, ADeferredViewConnectsWhenFirstShownAndShowsTheHostsFirstOutput)
{
    const SshCredentials login = loudLogin();
    TerminalTab tab = sshTab();
    tab.credentials = login;
    TerminalSurface surface(tab, views(), nullptr, true);
    runEventsFor(300);
    EXPECT_EQ(surface.terminal(), nullptr);
    EXPECT_FALSE(server->log(*login.port).contains(QLatin1String("Connection from"))) << "no connection while hidden";

    surface.resize(900, 520);
    surface.show();
    ASSERT_NE(surface.terminal(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return surface.sshView()->connection().status() == Status::Connected; }))
        << surface.sshView()->connection().statusText().toStdString() << "\n" << server->log(*login.port).toStdString();
    EXPECT_TRUE(waitUntil([&] { return screenShows(surface.terminal(), kGreeting); }))
        << surface.terminal()->visibleLines().join(QLatin1Char('\n')).toStdString();
    typeLine(*surface.sshView(), QStringLiteral("echo late-$((40+2))"));
    EXPECT_TRUE(waitUntil([&] { return screenShows(surface.terminal(), QStringLiteral("late-42")); }));
}

// Tabs that come back together after a restart: the view in front is made and connects
// first, the hidden ones once it is connected (or when shown); every hidden tab then
// shows its host's greeting.
TEST_F(RestoredTabsTest, HiddenRestoredTabsFollowTheOneInFrontAndKeepTheHostsFirstOutput)
{
    const SshCredentials login = loudLogin();
    SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
    container->vaultProvider().unlock(crypto->randomBoxKeyPair());
    const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
        {{QStringLiteral("password"), *login.password}}, *container->vaultProvider().state().publicKey());
    hostJson = QJsonDocument(QJsonObject{{"id", 5}, {"label", "build"}, {"hostname", "127.0.0.1"},
                                         {"port", *login.port}, {"username", *login.username},
                                         {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce},
                                         {"encrypted_host_key", sealed.encryptedHostKey}})
                   .toJson();
    sessionsJson = R"([{"session_id":"s-1","host_id":5,"host_label":"one","workspace_id":3},
                       {"session_id":"s-2","host_id":5,"host_label":"two","workspace_id":3},
                       {"session_id":"s-3","host_id":5,"host_label":"three","workspace_id":3}])";
    container->hostTerminalLayoutProvider().set(QStringLiteral("tabs"));
    HomeScreen screen(homeScreenDependencies(*container));
    screen.resize(1300, 850);
    screen.show();
    container->sidebarViewProvider().set(views::kWorkspaces);
    runTask(container->workspacesProvider().refresh());

    const auto builtViews = [&] {
        QSet<QString> built;
        for (const TerminalTab &tab : tabs().state().tabs)
            if (TerminalSurface *surface = screen.surface(tab.tabId); surface && surface->terminal())
                built.insert(tab.tabId);
        return built;
    };
    // What was built when the first connection came up.
    std::optional<QSet<QString>> builtAtFirstConnection;
    QObject context;
    QSet<QString> watched;
    QObject::connect(&tabs(), &Notifier::changed, &context, [&] {
        for (const TerminalTab &tab : tabs().state().tabs) {
            TerminalSurface *surface = screen.surface(tab.tabId);
            if (!surface || watched.contains(tab.tabId))
                continue;
            watched.insert(tab.tabId);
            const SshTerminalConnection *connection = &surface->sshView()->connection();
            QObject::connect(connection, &SshTerminalConnection::stateChanged, &context, [&, connection] {
                if (connection->status() == Status::Connected && !builtAtFirstConnection)
                    builtAtFirstConnection = builtViews();
            });
        }
    });
    runTask(tabs().rehydrateFromBackend());
    const QList<TerminalTab> restored = tabs().state().tabs;
    ASSERT_EQ(restored.size(), 3);
    ASSERT_TRUE(waitUntil([&] { return tabs().state().activeTabId == restored.first().tabId; }))
        << "the workspace shows its first tab";

    ASSERT_TRUE(waitUntil([&] { return builtAtFirstConnection.has_value(); }));
    EXPECT_TRUE(builtAtFirstConnection->isEmpty() || *builtAtFirstConnection == QSet<QString>{restored.first().tabId})
        << "hidden views wait for a connection: "
        << QStringList(builtAtFirstConnection->values()).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return builtViews().size() == 3; })) << "then every hidden view follows";

    for (const TerminalTab &tab : restored) {
        tabs().setActiveTab(tab.tabId);
        TerminalSurface *surface = screen.surface(tab.tabId);
        EXPECT_TRUE(waitUntil([&] { return surface->isVisible() && screenShows(surface->terminal(), kGreeting); }))
            << tab.title.toStdString() << ":\n"
            << surface->terminal()->visibleLines().join(QLatin1Char('\n')).toStdString();
    }
    tabs().clear();
    processEvents();
}

} // namespace
