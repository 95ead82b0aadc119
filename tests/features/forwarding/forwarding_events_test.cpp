/*
 * Signs in against a local responder, then sends websocket signals through a ServerEventRouter and
 * checks how the registered forwarding feature reacts: a reload of the rules and a toast, and only
 * between attach() and detach(). The responder logs the path of each request and a signal
 * connection logs each toast, so the test judges by counting log entries. SetUp has to register
 * the feature and finish the sign-in before events are emitted.
 */
#include "extension/feature_registry.h"
#include "features/forwarding/forwarding_feature.h"
#include "host_keys/known_hosts_service.h"
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "inventory/team_runtime_audit_service.h"
#include "l10n/localization_scope.h"
#include "recording_url_launcher.h"
#include "session_stack.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// A signed-in session with the account's lists and the forwarding feature registered with
// the event router, as the app registers it; the cloud is a local responder.
struct ForwardingEventsFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: stack needs the responder's
    // address, and events needs wsStatus and accountLists.
    LocalizationScope texts;
    HttpResponder cloud;
    QStringList arrivals;
    SessionStack stack{cloud.baseUrl()};
    AccountLists accountLists{{stack.api, {stack.vault, stack.crypto}, stack.auth}};
    ValueNotifier<QString> wsStatus{ws_status::kDisconnected};
    ServerEventRouter events{{stack.webSocket, wsStatus, stack.auth, stack.settings, accountLists}};
    KnownHostsService knownHosts{*stack.preferences};
    TeamRuntimeAuditService audit{stack.api, stack.reporter};
    ViewLayoutNotifier viewLayout{navigation::kInitialViewLayout};
    RecordingUrlLauncher urls;
    FeatureRegistry registry{stack.hooks,
                             [this](const FeatureRefresh &refresh) { events.addRefresh(refresh.key, refresh.reload); },
                             [this](const FeatureEvent &event) { events.addEvent(event.type, event.handle); },
                             {}};
    QStringList toasts;

    void SetUp() override
    {
        registry.add(forwardingFeature(
            {accountLists,
             {stack.api, [](HostCredentialsRequest) -> QCoro::Task<SshCredentials> { co_return SshCredentials(); },
              knownHosts, stack.reporter, audit},
             {stack.vault, stack.crypto}, stack.settings, viewLayout, stack.runtimeConfig, urls, stack.reporter, stack.auth,
             stack.webSocket, events}));
        cloud.handler = [this](const HttpResponder::Request &request) {
            // Drops the query and a four-character prefix, so "/api/settings?x=1" would be logged
            // as "/settings".
            const QString path = QString::fromUtf8(request.target).section('?', 0, 0).mid(4);
            arrivals.append(path);
            if (path == "/auth/me")
                return HttpResponder::Answer{200, R"({"id": 7, "email": "ana@example.com", "vault_setup": true})"};
            return HttpResponder::Answer{200, path == "/settings" ? "{}" : "[]"};
        };
        QObject::connect(&events, &ServerEventRouter::toastRequested,
                         [this](const QString &type, const QString &text) { toasts.append(type + ": " + text); });
        // The token has to be in storage before checkAuth() looks for a session to confirm.
        runTask(stack.storage.setToken("tok"));
        runTask(stack.auth.checkAuth());
        ASSERT_TRUE(stack.auth.state().token);
    }
    int count(const QString &path) const { return int(arrivals.count(path)); }
};

} // namespace

// The cloud removing a host's rules is the forwarding feature's event: while the home
// screen shows, the rules reload once and a toast counts them; detached, neither.
TEST_F(ForwardingEventsFixture, RemovedRulesReloadAndToastOnlyWhileTheHomeScreenShows)
{
    emit stack.webSocket.portForwardingRulesRemoved(7, "web", 2);
    EXPECT_TRUE(toasts.isEmpty());

    events.attach();
    // Attaching loads the rules once by itself, so the count starts from 1 and the two signals
    // below may add only one more.
    ASSERT_TRUE(waitUntil([&] { return count("/port-forwarding") == 1; }, 10000));
    emit stack.webSocket.portForwardingRulesRemoved(7, "", 1);
    emit stack.webSocket.portForwardingRulesRemoved(8, "db", 3);
    // Read without waiting, as the toasts are due by the time the emits return. An empty host name
    // becomes "this host".
    EXPECT_EQ(toasts, QStringList({"info: 1 port forwarding rule was removed for \"this host\".",
                                   "info: 3 port forwarding rules were removed for \"db\"."}));
    ASSERT_TRUE(waitUntil([&] { return count("/port-forwarding") == 2; }, 10000));
    // The condition never holds, so this just runs the event loop for two debounce periods, long
    // enough for a second reload to show up in the count.
    waitUntil([] { return false; }, 2 * ServerEventRouter::kDebounceMs);
    EXPECT_EQ(count("/port-forwarding"), 2) << "a burst reloads once";

    events.detach();
    emit stack.webSocket.portForwardingRulesRemoved(7, "web", 1);
    EXPECT_EQ(toasts.size(), 2);
}
