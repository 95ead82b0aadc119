/*
 * Drives the router that turns event-socket signals into list reloads, handler calls and toasts,
 * with a local HTTP responder in place of the cloud. Tests emit signals straight on the session's
 * WebSocketService and read the effect from the recorded requests or from values collected in
 * lambdas. attachAndSettle has to run before requests are counted, since attaching itself loads
 * the lists and would add to the totals. Reloads wait out kDebounceMs, so a test that expects no
 * further request waits two such periods first.
 */
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "l10n/localization_scope.h"
#include "session_stack.h"
#include "test_loop.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// A signed-in session whose cloud is a local responder, with the account's lists; the router
// is attached as the home screen would attach it.
struct RouterFixture : ::testing::Test {
    LocalizationScope texts; // the toasts' catalogue
    HttpResponder cloud;
    std::unique_ptr<SessionStack> stack;
    std::unique_ptr<AccountLists> accountLists;
    ValueNotifier<QString> wsStatus{ws_status::kDisconnected};
    // Declared after the objects it is built from, so it is destroyed before them.
    std::unique_ptr<ServerEventRouter> events;
    QMap<QString, QByteArray> bodies; // by path; anything else is an empty list
    QElapsedTimer clock;
    QList<std::pair<QString, qint64>> arrivals; // path and time

    void SetUp() override
    {
        clock.start();
        stack = std::make_unique<SessionStack>(cloud.baseUrl());
        accountLists = std::make_unique<AccountLists>(
            AccountLists::Dependencies{stack->api, {stack->vault, stack->crypto}, stack->auth});
        events = std::make_unique<ServerEventRouter>(
            ServerEventRouter::Dependencies{stack->webSocket, wsStatus, stack->auth, stack->settings, *accountLists});
        bodies.insert("/auth/me", R"({"id": 7, "email": "ana@example.com", "vault_setup": true})");
        bodies.insert("/settings", "{}");
        cloud.handler = [this](const HttpResponder::Request &request) {
            // Drops the query and the four-character prefix, leaving the short paths that bodies
            // and the tests use: the prefix followed by /hosts?x=1 becomes /hosts.
            const QString path = QString::fromUtf8(request.target).section('?', 0, 0).mid(4);
            if (!path.startsWith("/auth/")) // the event socket's tickets come and go
                arrivals.append({path, clock.elapsed()});
            return HttpResponder::Answer{200, bodies.value(path, "[]")};
        };
        // The token has to be in storage before checkAuth looks for a session. If the assert
        // fails, GoogleTest skips the test body.
        runTask(stack->storage.setToken("tok"));
        runTask(stack->auth.checkAuth());
        ASSERT_TRUE(stack->auth.state().token);
    }

    ServerEventRouter &router() { return *events; }
    WebSocketService &socket() { return stack->webSocket; }
    int count(const QString &path) const
    {
        // The match is exact, so a request for /hosts/groups does not count as one for /hosts.
        return static_cast<int>(std::count_if(arrivals.cbegin(), arrivals.cend(),
                                              [&](const auto &arrival) { return arrival.first == path; }));
    }
    // Attaches the router, waits until each of the five initial paths was requested at least once,
    // lets the loop run a little longer, and forgets those requests so that a test's counts start
    // from zero.
    void attachAndSettle()
    {
        router().attach();
        const QStringList loads{"/hosts", "/hosts/groups", "/keys", "/snippets", "/settings"};
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(loads.cbegin(), loads.cend(), [&](const QString &path) { return count(path) > 0; });
        }, 10000));
        processEvents(10);
        arrivals.clear();
    }
};

} // namespace

TEST_F(RouterFixture, ABurstOfChangesFetchesOnceAfterTheLast)
{
    attachAndSettle();
    qint64 lastEvent = 0;
    for (int i = 0; i < 10; ++i) {
        emit socket().dataChanged("hosts", {{"type", "data-changed"}, {"resource", "hosts"}});
        lastEvent = clock.elapsed();
        // A condition that is never true makes waitUntil a plain pause, which spaces the ten
        // events about 30 ms apart.
        waitUntil([] { return false; }, 30);
    }
    emit socket().dataChanged("keys", {});
    emit socket().dataChanged("snippets", {});
    emit socket().dataChanged("unheard-of", {});
    ASSERT_TRUE(waitUntil([&] { return count("/hosts") == 1 && count("/hosts/groups") == 1; }, 10000));
    // The delay runs from the last event, with 20 ms allowed for timing. Nine pauses of 30 ms
    // spread the burst over about 270 ms, so a delay counted from the first event would end that
    // much too early and fail here.
    EXPECT_GE(arrivals.first().second - lastEvent, ServerEventRouter::kDebounceMs - 20);
    ASSERT_TRUE(waitUntil([&] { return count("/keys") == 1 && count("/snippets") == 1; }, 10000));
    waitUntil([] { return false; }, 2 * ServerEventRouter::kDebounceMs);
    EXPECT_EQ(count("/hosts"), 1);
    EXPECT_EQ(count("/keys"), 1);
    // One hosts change asks for two paths, /hosts and /hosts/groups; keys and snippets add one
    // each, which makes 4.
    EXPECT_EQ(arrivals.size(), 4) << "an unknown resource fetches nothing";
}

TEST_F(RouterFixture, ARegisteredResourceLoadsWithTheRestAndReloadsOnItsOwnChange)
{
    // The two refreshes add 1 and 100, so the total tells which of them ran: 1 after attaching, 2
    // after the burst, 102 once the second resource changes.
    int reloads = 0;
    QStringList seen;
    router().addRefresh({"never-heard-of", [&]() -> QCoro::Task<> {
                             ++reloads;
                             co_return;
                         },
                         [&](const QJsonObject &message) { seen.append(message.value("id").toString()); }});
    router().addRefresh({"checked-on-change", [&]() -> QCoro::Task<> {
                             reloads += 100;
                             co_return;
                         },
                         {}, false});
    attachAndSettle();
    EXPECT_EQ(reloads, 1) << "a registered list loads on attach, unless it asked not to";

    emit socket().dataChanged("never-heard-of", {{"id", "a"}});
    emit socket().dataChanged("never-heard-of", {{"id", "b"}});
    ASSERT_TRUE(waitUntil([&] { return reloads == 2; }, 10000));
    waitUntil([] { return false; }, 2 * ServerEventRouter::kDebounceMs);
    EXPECT_EQ(reloads, 2) << "two changes in a burst reload once";
    EXPECT_EQ(seen, QStringList({"a", "b"})) << "every message is seen, before the reload";
    EXPECT_TRUE(arrivals.isEmpty()) << "no other list reloads";

    emit socket().dataChanged("checked-on-change", {});
    ASSERT_TRUE(waitUntil([&] { return reloads == 102; }, 10000));
}

TEST_F(RouterFixture, ARegisteredMessageTypeReachesItsHandlersOnlyWhileAttached)
{
    QStringList handled;
    router().addEvent("monitor-status", [&](const QJsonObject &message) {
        handled.append("first " + message.value("id").toString());
    });
    router().addEvent("monitor-status", [&](const QJsonObject &message) {
        handled.append("second " + message.value("id").toString());
    });
    // The exception has to stay inside the router: if it came out of the emit below, the test
    // would end before the monitor-status message.
    router().addEvent("throws", [](const QJsonObject &) { throw std::runtime_error("handler failed"); });
    // A message that arrives before attach is dropped, not kept: "early" is absent from the list
    // checked after attaching as well.
    emit socket().messageReceived("monitor-status", {{"id", "early"}});
    EXPECT_TRUE(handled.isEmpty()) << "not attached yet";

    attachAndSettle();
    emit socket().messageReceived("throws", {});
    emit socket().messageReceived("monitor-status", {{"id", "1"}});
    emit socket().messageReceived("monitor-deleted", {{"id", "2"}});
    EXPECT_EQ(handled, QStringList({"first 1", "second 1"}));

    router().detach();
    emit socket().messageReceived("monitor-status", {{"id", "late"}});
    EXPECT_EQ(handled.size(), 2);
}

TEST_F(RouterFixture, NothingRoutesOnceTheHomeScreenIsGone)
{
    attachAndSettle();
    QList<qint64> revoked;
    QStringList toasts;
    QObject::connect(&router(), &ServerEventRouter::hostAccessRevoked, [&](qint64 id) { revoked.append(id); });
    QObject::connect(&router(), &ServerEventRouter::toastRequested,
                     [&](const QString &type, const QString &text) { toasts.append(type + ": " + text); });
    emit socket().hostAccessRevoked(7, "web");
    EXPECT_EQ(revoked, QList<qint64>{7});
    EXPECT_EQ(toasts, QStringList{"info: Access to \"web\" was removed."});
    router().requestToast("info", "a feature's event");
    EXPECT_EQ(toasts.last(), "info: a feature's event");

    // Detaching before the debounce period is over has to cancel the reload this change started.
    emit socket().dataChanged("hosts", {});
    router().detach();
    emit socket().hostAccessRevoked(8, "db");
    router().requestToast("info", "late");
    EXPECT_EQ(revoked.size(), 1);
    EXPECT_EQ(toasts.size(), 2);
    waitUntil([] { return false; }, 2 * ServerEventRouter::kDebounceMs);
    EXPECT_EQ(count("/hosts"), 0) << "a pending refresh ends with the home screen";
}
