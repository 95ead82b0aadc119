/*
 * Drives the event socket service over real WebSocket connections to a server on this machine. The
 * service gets its address, ping interval, token and device id from four callbacks; the first
 * three read fixture fields when called, so a test can change a field after SetUp(). Lambdas on
 * the server record the sockets, request addresses and texts that arrive, and signals from the
 * service are collected in lists. Sockets move only while the event loop runs, so results are
 * awaited with waitUntil(), and an absence is checked after letting the loop run for a while.
 */
#include "cloud/sentry_reporter.h"
#include "cloud/web_socket_service.h"
#include "test_loop.h"

#include <QElapsedTimer>
#include <qcoro/qcorosignal.h>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

namespace {

QCoro::Task<> delay(int ms)
{
    // The timer lives in the coroutine's frame, so it stays valid while the coroutine is
    // suspended, and the event loop keeps running meanwhile.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(ms);
    co_await qCoro(&wait, &QTimer::timeout);
}

// An event socket server on 127.0.0.1 and a service wired to it with short retries.
struct WebSocketFixture : ::testing::Test {
    QWebSocketServer server{QStringLiteral("cloud"), QWebSocketServer::NonSecureMode};
    // A QPointer turns null when its socket is deleted, which is why the loops over this list test
    // each entry before using it.
    QList<QPointer<QWebSocket>> clients;
    QList<QUrl> requestUrls;
    QStringList received;
    int tokensIssued = 0;
    // Filled by the default token source only; a test that replaces tokenSource leaves it empty.
    QList<qint64> attemptTimes;
    QElapsedTimer clock;
    QString address;
    int pingSeconds = 25;
    std::function<QCoro::Task<QString>()> tokenSource;
    QList<ErrorReport> reports;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) { reports << report; }};
    std::unique_ptr<WebSocketService> service;
    QStringList statuses;

    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so the address can be built only after
        // listen() has succeeded.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The stale query is there so that a test can see it replaced and not extended.
        address = QStringLiteral("ws://127.0.0.1:%1/?stale=1").arg(server.serverPort());
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            // Takes every waiting connection; nextPendingConnection() returns null once the queue
            // is empty.
            while (QWebSocket *client = server.nextPendingConnection()) {
                clients << client;
                requestUrls << client->requestUrl();
                QObject::connect(client, &QWebSocket::textMessageReceived, client,
                                 [this](const QString &text) { received << text; });
            }
        });
        clock.start();
        tokenSource = [this]() -> QCoro::Task<QString> {
            // Each attempt asks for a token, so the gaps between these entries are the gaps
            // between attempts.
            attemptTimes << clock.elapsed();
            co_return QStringLiteral("ott-%1").arg(++tokensIssued);
        };
        // The token callback goes through the tokenSource field and does not copy it, which lets a
        // test put in its own source once the service exists. The spaces around dev-1 are there
        // for the service to trim.
        WebSocketService::Sources sources{
            [this] { return address; },
            [this] { return pingSeconds; },
            [this] { return tokenSource(); },
            []() -> QCoro::Task<QString> { co_return QStringLiteral(" dev-1 "); },
        };
        // The five retry waits add up to 600 ms (20 + 40 + 80 + 160 + 300), short enough for a
        // test to run through the whole schedule. The open timeout is 2000 ms.
        service = std::make_unique<WebSocketService>(sources, reporter,
                                                     WebSocketService::Timing{{20, 40, 80, 160, 300}, 2000});
        // The status is read back from the service when the signal is handled.
        QObject::connect(service.get(), &WebSocketService::statusChanged, &server, [this] { statuses << service->status(); });
    }
    void TearDown() override
    {
        // The service goes first and by hand: statuses is declared after it, so normal destruction
        // would remove that list while the service could still emit into it.
        service.reset();
    }
    int openClients() const
    {
        int open = 0;
        for (const auto &client : clients)
            open += client && client->state() == QAbstractSocket::ConnectedState;
        return open;
    }
    void connectNow()
    {
        service->connect(QStringLiteral("session"));
        // Both ends have to agree. The client may count as connected before the server has handed
        // over its socket, and push() needs that socket to be the last in clients.
        ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kConnected && openClients() == 1; }));
    }
    // Needs a client in the list, so connectNow() has to come first.
    void push(const QJsonObject &message) { clients.last()->sendTextMessage(QJsonDocument(message).toJson()); }
};

} // namespace

TEST(WebSocketAddress, TokenAndDeviceReplaceTheQueryAndLeaveThisMachineOnlyWithTls)
{
    // The plus and the ampersand would change the meaning of the query if the token were inserted
    // without encoding.
    const QUrl local = WebSocketService::connectionUrl("ws://127.0.0.1:8787/?old=1", "t+k&n", "dev 1");
    EXPECT_EQ(local.scheme(), "ws");
    // FullyDecoded is needed because the default form leaves an encoded ampersand as %26.
    EXPECT_EQ(QUrlQuery(local).queryItemValue("token", QUrl::FullyDecoded), "t+k&n");
    EXPECT_EQ(QUrlQuery(local).queryItemValue("deviceId", QUrl::FullyDecoded), "dev 1");
    EXPECT_FALSE(QUrlQuery(local).hasQueryItem("old"));

    for (const char *address : {"ws://localhost:8787/", "ws://[::1]:8787/"})
        EXPECT_EQ(WebSocketService::connectionUrl(address, "t", "d").scheme(), "ws") << address;
    for (const char *address : {"ws://cloud.example.test/", "WS://10.0.0.5:8787/", "wss://cloud.example.test/"})
        EXPECT_EQ(WebSocketService::connectionUrl(address, "t", "d").scheme(), "wss") << address;

    const QString logged = WebSocketService::redactUri(QUrl("wss://c.test/?token=secret&deviceId=dev-1&refreshToken=r"));
    EXPECT_FALSE(logged.contains("secret"));
    // The search is for the value with its equals sign, as the letter r alone also occurs in the
    // parameter's name.
    EXPECT_FALSE(logged.contains("=r"));
    EXPECT_TRUE(logged.contains("deviceId=dev-1"));
    // Decoded before comparing, since the brackets may be percent-encoded in the logged address.
    EXPECT_EQ(QUrlQuery(QUrl(logged)).queryItemValue("token", QUrl::FullyDecoded), "[REDACTED]");
}

TEST_F(WebSocketFixture, ConnectsWithAFreshTokenAndTheTrimmedDeviceId)
{
    // The 50 ms fetch keeps the first attempt waiting for its token when the second connect()
    // arrives, so both attempts are under way at once.
    tokenSource = [this]() -> QCoro::Task<QString> {
        co_await delay(50);
        co_return QStringLiteral("ott-%1").arg(++tokensIssued);
    };
    service->connect("session");
    service->connect("session");
    ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kConnected; }));
    processEvents(5);
    EXPECT_EQ(openClients(), 1) << "the superseded attempt closes its own socket";
    const QUrlQuery query(requestUrls.last());
    // Each of the two attempts fetches a token, so the open socket has to carry ott-2, the later
    // one.
    EXPECT_EQ(query.queryItemValue("token"), QStringLiteral("ott-%1").arg(tokensIssued));
    EXPECT_EQ(query.queryItemValue("deviceId"), "dev-1");
    EXPECT_FALSE(query.hasQueryItem("stale"));
    EXPECT_EQ(service->deviceId(), "dev-1");
    EXPECT_EQ(statuses.first(), "connecting");

    service->connect("session");
    processEvents(5);
    EXPECT_EQ(tokensIssued, 2) << "connect while connected does nothing";
}

TEST_F(WebSocketFixture, AServiceGoneWhileItsTokenIsFetchedOpensNoSocket)
{
    bool tokenGiven = false;
    tokenSource = [&]() -> QCoro::Task<QString> {
        co_await delay(20);
        tokenGiven = true;
        co_return QStringLiteral("ott-late");
    };
    service->connect("session");
    // Destroys the service while its attempt is suspended in the token fetch.
    service.reset();
    // Shows that the fetch went on without the service, so the test does reach the moment at which
    // a socket could have been opened.
    ASSERT_TRUE(waitUntil([&] { return tokenGiven; }));
    // An absence cannot be awaited, so an unwanted socket gets 100 ms to reach the server.
    runTask(delay(100));
    EXPECT_TRUE(clients.isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(WebSocketFixture, RoutesEachEventKindToItsHandler)
{
    QStringList calls;
    QObject::connect(service.get(), &WebSocketService::dataChanged, [&](const QString &resource, const QJsonObject &) { calls << "data:" + resource; });
    // A key that is missing and a key with an empty value read the same here, so the null setting
    // shows as nothing after the last comma.
    QObject::connect(service.get(), &WebSocketService::settingsChanged, [&](const QMap<QString, QString> &s) {
        calls << "settings:" + s.value("theme") + "," + s.value("size") + "," + s.value("gone") + ";";
    });
    QObject::connect(service.get(), &WebSocketService::sessionCreated, [&](const QString &id, qint64 host, const QString &label, std::optional<qint64> ws) {
        calls << QString("session:%1,%2,%3,%4").arg(id).arg(host).arg(label).arg(ws ? QString::number(*ws) : "none");
    });
    QObject::connect(service.get(), &WebSocketService::sessionDestroyed, [&](const QString &id) { calls << "destroyed:" + id; });
    QObject::connect(service.get(), &WebSocketService::maintenanceNoticeChanged, [&](const QJsonObject &notice) { calls << "notice:" + notice.value("message").toString(); });
    QObject::connect(service.get(), &WebSocketService::accountUpdated, [&](const QString &type, const QJsonObject &) { calls << "account:" + type; });
    QObject::connect(service.get(), &WebSocketService::hostAccessGranted, [&](qint64 host, const QString &label) { calls << QString("hostGranted:%1,%2").arg(host).arg(label); });
    QObject::connect(service.get(), &WebSocketService::accessRevoked, [&](const QString &resource, qint64 id, const QString &name) {
        calls << QString("revoked:%1,%2,%3").arg(resource).arg(id).arg(name);
    });
    QObject::connect(service.get(), &WebSocketService::portForwardingRulesRemoved, [&](qint64 host, const QString &label, qint64 count) {
        calls << QString("forwarding:%1,%2,%3").arg(host).arg(label).arg(count);
    });
    // Every message also goes out by its type, so a type no signal names still reaches a feature.
    QObject::connect(service.get(), &WebSocketService::messageReceived, [&](const QString &type, const QJsonObject &message) {
        // Limited to two types, because the others would each add a second entry beside the one
        // from their own signal.
        if (type == "something-new" || type == "vpn-status")
            calls << "any:" + type + "," + message.value("id").toString() + message.value("ip").toString();
    });
    connectNow();

    // The first message gives two entries, settings:dark,14,; and then data:settings, with the
    // number 14 turned into text. An empty settings object gives only data:settings, and a message
    // without a resource gives data: with nothing after it. In session s1 the workspace id arrives
    // as the text 9 and is still read as a number.
    const QList<QJsonObject> messages = {
        {{"type", "data-changed"}, {"resource", "settings"}, {"settings", QJsonObject{{"theme", "dark"}, {"size", 14}, {"gone", QJsonValue::Null}}}},
        {{"type", "data-changed"}, {"resource", "settings"}, {"settings", QJsonObject{}}},
        {{"type", "data-changed"}},
        {{"type", "session-created"}, {"sessionId", "s1"}, {"hostId", 5}, {"workspaceId", "9"}},
        {{"type", "session-created"}, {"sessionId", "s2"}, {"hostId", "12"}},
        {{"type", "session-created"}, {"sessionId", "s3"}, {"hostId", 6}, {"hostLabel", 7}},
        {{"type", "session-destroyed"}, {"sessionId", "s1"}},
        {{"type", "maintenance-notice-changed"}, {"maintenanceNotice", QJsonObject{{"message", "soon"}}}},
        {{"type", "maintenance-notice-changed"}, {"maintenanceNotice", "soon"}},
        {{"type", "account-updated-by-admin"}, {"status", "passive"}},
        {{"type", "host-access-granted"}, {"hostId", 4}, {"hostLabel", "db"}},
        {{"type", "snippet-access-revoked"}, {"snippetId", 8}},
        {{"type", "key-access-revoked"}, {"keyId", 2}, {"keyName", "deploy"}},
        {{"type", "port-forwarding-rules-removed"}, {"hostId", 4}, {"count", 2}, {"hostLabel", "db"}},
        {{"type", "vpn-status"}, {"status", "up"}, {"ip", "10.0.0.2"}},
        {{"type", "something-new"}, {"id", "n1"}},
        {{"type", "session-destroyed"}, {"sessionId", "last"}},
    };
    for (const QJsonObject &message : messages)
        push(message);
    // Neither of these two frames may close the connection; the message pushed after them shows
    // that the channel still works.
    clients.last()->sendTextMessage("not json");
    clients.last()->sendBinaryMessage("{}");
    push({{"type", "session-destroyed"}, {"sessionId", "after-garbage"}});
    // Messages on one socket arrive in order, so once this last one is routed, all those before it
    // have been handled.
    ASSERT_TRUE(waitUntil([&] { return calls.contains("destroyed:after-garbage"); }));

    // Session s2 has its hostId as text and is missing here, as is the notice whose body is a
    // plain string: both are passed over without a report. Session s3 is missing too, but its
    // numeric label counts as a failure.
    EXPECT_EQ(calls, QStringList({"settings:dark,14,;", "data:settings", "data:settings", "data:",
                                  "session:s1,5,,9", "destroyed:s1", "notice:soon",
                                  "account:account-updated-by-admin", "hostGranted:4,db", "revoked:snippets,8,",
                                  "revoked:keys,2,deploy", "forwarding:4,db,2", "any:vpn-status,10.0.0.2", "any:something-new,n1", "destroyed:last",
                                  "destroyed:after-garbage"}));
    EXPECT_EQ(service->status(), ws_status::kConnected);
    int handleFailures = 0;
    // Counts by operation, so that a report from another step would not change the result.
    for (const ErrorReport &report : reports)
        handleFailures += report.operation == "websocket.handleMessage";
    EXPECT_EQ(handleFailures, 3) << "a mistyped label, text that is not JSON and a binary frame";
}

TEST_F(WebSocketFixture, DeviceRevocationOnlyForThisDevice)
{
    QStringList revoked;
    QObject::connect(service.get(), &WebSocketService::deviceRevoked, [&](const QString &message) { revoked << message; });
    connectNow();
    push({{"type", "device-revoked"}, {"deviceIds", QJsonArray{"other"}}});
    // The marker follows on the same socket, so its arrival proves that the revocation for the
    // other device was already handled and ignored.
    push({{"type", "session-destroyed"}, {"sessionId", "marker"}});
    bool marker = false;
    // Connecting after the push misses nothing, as the message is not read until waitUntil() runs
    // the loop.
    QObject::connect(service.get(), &WebSocketService::sessionDestroyed, [&](const QString &) { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_TRUE(revoked.isEmpty());

    // A revocation can also arrive as an error with this code. One match in the list is enough,
    // and it is made against the trimmed id; the text under data becomes the message.
    push({{"type", "error"}, {"code", "DEVICE_REVOKED"}, {"deviceIds", QJsonArray{"x", "dev-1"}}, {"data", "Removed"}});
    ASSERT_TRUE(waitUntil([&] { return !revoked.isEmpty(); }));
    EXPECT_EQ(revoked, QStringList({"Removed"}));
    EXPECT_EQ(service->status(), ws_status::kDisconnected);
    // The device id is dropped with the connection, so the next connect has to obtain it again.
    EXPECT_EQ(service->deviceId(), std::nullopt);

    connectNow();
    // Without a list of ids the message applies to this device, and without data a default text is
    // used.
    push({{"type", "device-revoked"}});
    ASSERT_TRUE(waitUntil([&] { return revoked.size() == 2; }));
    EXPECT_EQ(revoked.last(), "This device has been revoked.");
}

TEST_F(WebSocketFixture, UnreachableCloudRetriesOnTheScheduleThenFails)
{
    // The address still names the port read in SetUp(), but nothing listens there any more, so
    // each attempt fails to open.
    server.close();
    service->connect("session");
    ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kFailed; }));
    processEvents(10);
    EXPECT_EQ(tokensIssued, 6) << "one attempt and five retries";
    EXPECT_EQ(statuses.first(), "connecting");
    EXPECT_EQ(statuses.last(), "failed");
    EXPECT_EQ(statuses.count("failed"), 1);
    const QList<int> delays{20, 40, 80, 160, 300};
    // Entry i + 1 comes after the wait delays[i]: between the second and third attempts the wait
    // is 40 ms, so at least 36 ms must have passed. Only a lower bound is checked, because a busy
    // machine can stretch the gaps.
    for (int i = 0; i < delays.size(); ++i)
        EXPECT_GE(attemptTimes[i + 1] - attemptTimes[i], delays[i] * 0.9) << "retry " << i + 1; // coarse timers

    // The fixture replaces these values, so the defaults are checked directly. Their waits add up
    // to 30 seconds (1 + 2 + 4 + 8 + 15).
    const WebSocketService::Timing defaults;
    EXPECT_EQ(defaults.retryDelaysMs, QList<int>({1000, 2000, 4000, 8000, 15000}));
    EXPECT_EQ(defaults.openTimeoutMs, 8000);
}

TEST_F(WebSocketFixture, DroppedConnectionReconnectsAndPings)
{
    int reconnected = 0;
    // Connected before the first connection is made, so the final count of 1 also shows that the
    // first one does not count as a reconnect.
    QObject::connect(service.get(), &WebSocketService::reconnected, [&] { ++reconnected; });
    // Has to be set before connecting, so that the first connection already pings at this
    // interval.
    pingSeconds = 1;
    connectNow();
    ASSERT_TRUE(waitUntil([this] { return received.contains(R"({"type":"ping"})"); }));

    clients.last()->close();
    // Seeing this state first keeps the next wait from being met by the connection that is just
    // closing.
    ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kReconnecting; }));
    ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kConnected && openClients() == 1; }));
    EXPECT_EQ(reconnected, 1);
    EXPECT_EQ(tokensIssued, 2);
}

TEST_F(WebSocketFixture, DisconnectWhileFetchingTheTokenLeavesNothingOpen)
{
    tokenSource = [this]() -> QCoro::Task<QString> {
        co_await delay(100);
        co_return QStringLiteral("ott-%1").arg(++tokensIssued);
    };
    service->connect("session");
    service->disconnect();
    // disconnect() does not stop the fetch: the token is still issued, and only what follows it
    // must not happen.
    ASSERT_TRUE(waitUntil([this] { return tokensIssued == 1; }));
    processEvents(100);
    EXPECT_EQ(service->status(), ws_status::kDisconnected);
    EXPECT_EQ(openClients(), 0);
    EXPECT_TRUE(requestUrls.isEmpty()) << "a signed-out attempt never opens a socket with its ticket";
}

TEST_F(WebSocketFixture, AnOlderAttemptFinishingLateNeverTakesTheChannel)
{
    int requests = 0;
    tokenSource = [this, &requests]() -> QCoro::Task<QString> {
        // The answer is stored in the coroutine's frame, because requests has already reached 2
        // when the first call resumes after its delay.
        const bool first = ++requests == 1;
        if (first)
            co_await delay(150);
        ++tokensIssued;
        co_return first ? QStringLiteral("ott-slow") : QStringLiteral("ott-fast");
    };
    service->connect("session");
    // Gives the first attempt time to ask for its token, so that it is the one to get the slow
    // answer.
    processEvents(5);
    service->reconnect();
    ASSERT_TRUE(waitUntil([this] { return service->status() == ws_status::kConnected && openClients() == 1; }));
    // The fast attempt is connected by now; the second token marks the moment when the slow
    // attempt resumes.
    ASSERT_TRUE(waitUntil([this] { return tokensIssued == 2; }));
    processEvents(100);
    EXPECT_EQ(requestUrls.size(), 1) << "the superseded attempt opens nothing";
    EXPECT_EQ(QUrlQuery(requestUrls.first()).queryItemValue("token"), "ott-fast");
    EXPECT_EQ(service->status(), ws_status::kConnected);

    QStringList routed;
    QObject::connect(service.get(), &WebSocketService::sessionDestroyed, [&](const QString &id) { routed << id; });
    service->disconnect();
    ASSERT_TRUE(waitUntil([this] { return openClients() == 0; })) << "the live socket closes with the session";
    // Tries each socket the server has seen and not yet lost, then lets the loop run so that a
    // delivery would show.
    for (const auto &client : clients)
        if (client)
            client->sendTextMessage(QJsonDocument(QJsonObject{{"type", "session-destroyed"}, {"sessionId", "late"}}).toJson());
    processEvents(50);
    EXPECT_TRUE(routed.isEmpty()) << "nothing routes events after the disconnect";
}
