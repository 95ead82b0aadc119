/*
 * Tests the cloud server's event socket: how a ticket opens it, which events are pushed to it and
 * what closes it. A signed-in ApiService asks for a ticket over HTTP and an EventSocket presents
 * it together with a device id. Changes are then made through another session or the admin calls,
 * and next waits for the event of a given type. Refusals also arrive as events, followed by a
 * close.
 */
#include "cloud_test.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

using CloudEventsTest = CloudTest;

// One socket of device-1 stays open through the whole test and receives the pushes, while further
// sockets try tickets that must be refused. The logout comes last, since it closes the first
// socket.
TEST_F(CloudEventsTest, SocketOpensWithAOneTimeTicketAndReceivesPushedEvents)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "eli@example.com");
    // Kept in a variable so that it can be presented a second time further down.
    const QString ticket = runTask(api.websocketToken());
    EventSocket events;
    ASSERT_TRUE(events.openWithTicket(ticket, cloud.origin(), "device-1"));

    events.socket.sendTextMessage(R"({"type":"ping"})");
    EXPECT_TRUE(events.next("pong"));

    // A change is told to the account's other devices.
    ApiService laptop(cloud.apiUrl());
    // A second session of the same account on device-2, so that the change comes from another
    // device than the one listening.
    laptop.setToken(runTask(laptop.post("/auth/login", QJsonObject{{"email", "eli@example.com"},
                                                                   {"password", kPassword},
                                                                   {"deviceId", "device-2"},
                                                                   {"platform", "linux"}}))
                        .value("token")
                        .toString());
    runTask(laptop.put("/settings", QJsonObject{{"density", "compact"}}));
    const auto changed = events.next("data-changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value("resource").toString(), "settings");
    EXPECT_EQ(changed->value("settings").toObject(), (QJsonObject{{"density", "compact"}}));

    // The event comes through as sent: its status must arrive unchanged.
    cloud.admin("/events", {{"email", "eli@example.com"},
                            {"event", QJsonObject{{"type", "account-updated-by-admin"}, {"status", "active"}}}});
    const auto updated = events.next("account-updated-by-admin");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->value("status").toString(), "active");

    const QJsonObject notice{{"enabled", true}, {"message", "Upgrade tonight"}, {"severity", "info"}};
    // The notice is both pushed to open sockets and kept: clients that ask for the providers later
    // get the same object.
    cloud.admin("/maintenance-notice", notice, "PUT");
    const auto pushed = events.next("maintenance-notice-changed");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->value("maintenanceNotice").toObject(), notice);
    EXPECT_EQ(runTask(api.get("/auth/providers")).value("app").toObject().value("maintenanceNotice").toObject(), notice);

    // The ticket was used up: a second socket with it is refused and closed.
    EventSocket replay;
    // Opening succeeds even with a spent ticket. The refusal follows as an "error" event, so the
    // test has to read that rather than expect the open to fail.
    ASSERT_TRUE(replay.openWithTicket(ticket, cloud.origin(), "device-1"));
    const auto refused = replay.next("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("code").toString(), "UNAUTHORIZED");
    EXPECT_TRUE(replay.waitClosed());

    // A ticket opens a socket only for the device of the session that asked for it.
    EventSocket elsewhere;
    // The ticket is fresh, but it belongs to the laptop's device-2 session while the socket names
    // device-1.
    ASSERT_TRUE(elsewhere.openWithTicket(runTask(laptop.websocketToken()), cloud.origin(), "device-1"));
    const auto mismatch = elsewhere.next("error");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->value("code").toString(), "DEVICE_MISMATCH");
    EXPECT_TRUE(elsewhere.waitClosed());

    // Signing out closes the session's sockets.
    runTask(api.post("/auth/logout", QJsonObject{{"deviceId", "device-1"}}));
    EXPECT_TRUE(events.waitClosed());
}

// Revokes the only device of an account and checks the open socket, the HTTP calls and the
// client's signal. Then it signs in again from the same device and compares the new session with
// the old one.
TEST_F(CloudEventsTest, RevokedDeviceIsToldAndRefusedEverywhere)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "rex@example.com", "device-1");
    QStringList revocations;
    // Connected before the revocation, so the first refused call is already recorded.
    QObject::connect(&api, &ApiService::deviceRevoked, [&](const QString &message) { revocations.append(message); });
    EventSocket events;
    ASSERT_TRUE(events.open(api, cloud.origin(), "device-1"));

    cloud.admin("/revoke-device", {{"email", "rex@example.com"}, {"deviceId", "device-1"}});
    const auto revoked = events.next("device-revoked");
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->value("deviceIds").toArray(), QJsonArray{"device-1"});
    EXPECT_TRUE(events.waitClosed());

    QString message;
    // A revoked device gets 403 with its own message, where a session ended by logout gets 401.
    EXPECT_EQ(refusal(api.get("/auth/me"), &message), 403);
    EXPECT_EQ(message, "This device has been revoked.");
    EXPECT_EQ(revocations, QStringList{"This device has been revoked."});
    EXPECT_EQ(refusal(api.post("/auth/websocket-token", QJsonObject{})), 403);

    // Revocation ends the device's sessions; it does not ban the machine. The same device
    // signs in again with the password, and the old session stays ended.
    ApiService old(cloud.apiUrl(), nullptr, kWaitMs);
    // The old token is copied before api drops it, so the ended session can still be tried next to
    // the new one.
    old.setToken(api.token());
    api.setToken(std::nullopt);
    // Compared with the count after the sign-in, because the refused calls above have already
    // added to the list.
    const auto signalled = revocations.size();
    const QJsonObject again = runTask(api.post(
        "/auth/login", QJsonObject{{"email", "rex@example.com"}, {"password", kPassword}, {"deviceId", "device-1"}}));
    EXPECT_EQ(revocations.size(), signalled) << "a sign-in does not signal revocation";
    api.setToken(again.value("token").toString());
    EXPECT_EQ(runTask(api.get("/auth/me")).value("email").toString(), "rex@example.com");
    EventSocket reopened;
    ASSERT_TRUE(reopened.open(api, cloud.origin(), "device-1"));
    reopened.socket.sendTextMessage(R"({"type":"ping"})");
    EXPECT_TRUE(reopened.next("pong"));
    // The new sign-in does not revive the old session, although both name the same device.
    EXPECT_EQ(refusal(old.get("/auth/me"), &message), 403);
    EXPECT_EQ(message, "This device has been revoked.");
}

} // namespace
