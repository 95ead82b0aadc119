/*
 * Tests how the cloud server treats connections before and around its routes: host, origin and
 * body type checks, time limits, the connection cap, the body cap and slow password hashing. Most
 * requests are written as raw bytes, because the malformed or unusual heads have to reach the
 * server exactly as given; ApiService serves where a normal client is needed. Tests that need
 * other limits stop the fixture's server and start it with options, and must read the origin again
 * afterwards for the new port.
 */
#include "cloud_test.h"

#include <QElapsedTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

using CloudConnectionTest = CloudTest;

// Completes a request from its head, whose lines must each end in \r\n, without the blank line
// that closes it. A body of "{}" adds "Content-Length: 2"; an empty body adds no length at all.
// "Connection: close" asks the server to hang up after its answer, which marks where the answer
// ends.
QByteArray request(const QByteArray &head, const QByteArray &body = {})
{
    QByteArray bytes = head;
    if (!body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "Connection: close\r\n\r\n" + body;
}

TEST_F(CloudConnectionTest, OnlyLocalHostNamesAndJsonWritesReachTheRoutes)
{
    const QByteArray port = QByteArray::number(QUrl(cloud.origin()).port());
    // No such account exists, so a login that reaches its route answers 401. In the cases below
    // that status therefore means the request was let through.
    const QByteArray login = R"({"email":"nobody@example.com","password":"secret1","deviceId":"d"})";
    const struct {
        const char *name;
        // Two cases write the path with escapes: %61 is "a" and %2F is "/", so /%61pi/auth/login
        // and /api%2Fauth/login both mean the login route. Their 415 shows that the type check is
        // applied to the decoded path.
        QByteArray bytes;
        // Writes need a JSON type, else 415, and an Origin, if sent, must be the cloud's own
        // including its port, else 403: port 1 on the same address is refused, and so is "null".
        // Bodies need one plain length: chunked gives 411, two lengths 400.
        int status;
    } cases[] = {
        {"loopback address", request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"), 200},
        {"localhost", request("GET /api/public/version HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n"), 200},
        {"IPv6 loopback", request("GET /api/public/version HTTP/1.1\r\nHost: [::1]:" + port + "\r\n"), 200},
        {"no port", request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\n"), 200},
        {"rebound name", request("GET /api/public/version HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n"), 421},
        {"lookalike", request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1.attacker.example\r\n"), 421},
        {"no host", request("GET /api/public/version HTTP/1.1\r\n"), 421},
        {"two hosts", request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n"), 421},
        {"stand-in page from elsewhere", request("GET /web/settings HTTP/1.1\r\nHost: attacker.example\r\n"), 421},
        {"socket from elsewhere",
         request("GET /?token=x&deviceId=d HTTP/1.1\r\nHost: attacker.example\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"),
         421},
        {"JSON write",
         request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n",
                 login),
         401},
        {"form post", request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n", login),
         415},
        {"form post to an encoded path",
         request("POST /%61pi/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n", login), 415},
        {"form post to an encoded slash",
         request("POST /api%2Fauth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n", login), 415},
        {"JSON write from another site",
         request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Origin: http://attacker.example\r\n",
                 login),
         403},
        {"JSON write from the cloud's own page",
         request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Origin: http://127.0.0.1:" + port + "\r\n",
                 login),
         401},
        {"JSON write from another local port",
         request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Origin: http://127.0.0.1:1\r\n",
                 login),
         403},
        {"JSON write from a sandboxed page",
         request("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Origin: null\r\n",
                 login),
         403},
        {"socket from another site",
         request("GET /?token=x&deviceId=d HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nOrigin: "
                 "http://attacker.example\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n"),
         403},
        {"write without a type", request("POST /api/auth/forgot-password HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                                         R"({"email":"a@example.com"})"),
         415},
        {"chunked body",
         "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n",
         411},
        {"two lengths",
         "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
         "Content-Length: 40\r\nConnection: close\r\n\r\n{}",
         400},
        {"folded header", request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: b\r\n c\r\n"), 400},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusOf(rawExchange(c.bytes)), c.status) << c.name;
    EXPECT_FALSE(cloud.output().contains("email to a@example.com")) << "the refused write did nothing";
}

// Sends wrong passwords in ways that the connection checks refuse, then signs in properly. If
// refused requests counted as password guesses, the last sign-in could be turned away.
TEST_F(CloudConnectionTest, OtherWebPagesCannotSpendAnAccountsGuessingBudget)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "pia@example.com");
    api.setToken(std::nullopt);
    const QByteArray wrong = R"({"email":"pia@example.com","password":"wrong one","deviceId":"d"})";
    // Each round makes two posts, 22 in all. The first breaks both the Origin and the type rule
    // and gets 403, so the origin is checked first; the second has no Origin and fails on its type
    // alone.
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(statusOf(rawExchange(request("POST /%61pi/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Content-Type: text/plain\r\nOrigin: http://attacker.example\r\n",
                                               wrong))),
                  403);
        ASSERT_EQ(statusOf(rawExchange(request("POST /%61pi/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Content-Type: text/plain\r\n",
                                               wrong))),
                  415);
    }
    // refusal gives 0 when the call succeeds: the right password is still accepted.
    EXPECT_EQ(refusal(api.post("/auth/login", QJsonObject{{"email", "pia@example.com"},
                                                          {"password", kPassword},
                                                          {"deviceId", "device-1"}})),
              0);
}

// Checks three limits on one server with a one-second request limit and room for three
// connections. The first two parts wait until their socket is closed, so that it no longer takes a
// place when the cap is tested.
TEST_F(CloudConnectionTest, SlowRequestsAndTooManyConnectionsAreCutOff)
{
    cloud.stop();
    cloud.start({"--request-timeout", "1", "--max-connections", "3"});
    const quint16 port = static_cast<quint16>(QUrl(cloud.origin()).port());
    // The port is captured by value after the restart.
    const auto connected = [port](QTcpSocket &socket) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kWaitMs);
    };

    // One byte at a time, each well inside the idle limit: the head as a whole is late.
    QTcpSocket trickle;
    ASSERT_TRUE(connected(trickle));
    const QByteArray head = "GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The head has 53 bytes, so at 150 ms each it would take about 8 seconds to send. The server
    // should cut it off after about one, some seven bytes in, and the loop stops once the socket
    // is no longer connected.
    for (qsizetype i = 0; i < head.size() && trickle.state() == QAbstractSocket::ConnectedState; ++i) {
        trickle.write(head.mid(i, 1));
        trickle.flush();
        // The socket sends, receives and notices a close while events run, so a plain sleep would
        // not do here.
        runEventsFor(150);
        answer += trickle.readAll();
    }
    waitUntil([&] { return trickle.state() == QAbstractSocket::UnconnectedState; });
    // Takes what arrived between the last read in the loop and the close.
    answer += trickle.readAll();
    EXPECT_EQ(statusOf(answer), 408) << answer.toStdString();
    // Leaves room above the one-second limit but stays well below the 8 seconds of the full head,
    // so a timer restarted by each byte would fail.
    EXPECT_LT(clock.elapsed(), 4000);

    // A body trickled after its head is late too.
    QTcpSocket slowBody;
    ASSERT_TRUE(connected(slowBody));
    // The head is complete but the body brings 1 of its 100 promised bytes, so the limit has to
    // cover the body too.
    slowBody.write("PUT /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   "Content-Length: 100\r\n\r\n{");
    EXPECT_TRUE(waitUntil([&] { return slowBody.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(statusOf(slowBody.readAll()), 408);

    // Three open connections are the cap: a fourth is answered 503 until one closes.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Sockets can be neither copied nor moved, hence the pointers in the vector.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connected(*held.back()));
    }
    // A connection can be established for the client before the server process has accepted it.
    // The pause lets the server count all three.
    runEventsFor(200);
    EXPECT_EQ(statusOf(rawExchange(request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\n"))), 503);
    // Destroying the socket closes its connection. The server may take a moment to notice, so the
    // request is repeated until it gets through.
    held.pop_back();
    EXPECT_TRUE(waitUntil([&] {
        return statusOf(rawExchange(request("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\n"))) == 200;
    }));
}

TEST_F(CloudConnectionTest, BodiesAboveOneMebibyteAreRefusedBeforeTheyArrive)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    // The head below carries this account's token, so the refusal is about the size and not about
    // a missing sign-in.
    signUp(api, "big@example.com");
    // The whole body never needs to arrive: the head is enough to refuse it.
    const QByteArray head = "PUT /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Authorization: Bearer "
        + api.token()->toUtf8() + "\r\nContent-Length: 1048577\r\nConnection: close\r\n\r\n{\"a\":\"";
    // The head announces 1048577 bytes, one more than 1024 * 1024, while just six bytes of body
    // follow. A server that waited for the rest would not answer 413.
    const QByteArray answer = rawExchange(head);
    EXPECT_EQ(statusOf(answer), 413);
    EXPECT_TRUE(answer.contains("Request body is larger than 1048576 bytes.")) << answer.toStdString();

    // A body at the cap still reaches its route.
    const QByteArray value(1024 * 1024 - 16, 'x');
    QString message;
    EXPECT_EQ(refusal(api.put("/settings", QJsonObject{{"big", QString::fromLatin1(value)}}), &message), 400);
    EXPECT_EQ(message, "Setting \"big\" is too long.");
    // The refused value left nothing behind.
    EXPECT_EQ(runTask(api.get("/settings")), QJsonObject{});
}

// Opens three connections under a one-second idle limit: one that sends nothing, one that stops
// halfway through its head and an event socket. The first two must be closed, the third must
// outlast the limit.
TEST_F(CloudConnectionTest, IdleConnectionsCloseButEventSocketsStay)
{
    cloud.stop();
    cloud.start({"--idle-timeout", "1"});
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(cloud.origin()).port()));
    ASSERT_TRUE(silent.waitForConnected(kWaitMs));
    QTcpSocket halfway;
    halfway.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(cloud.origin()).port()));
    ASSERT_TRUE(halfway.waitForConnected(kWaitMs));
    // The blank line that ends the head is left out, so the server keeps waiting for more.
    halfway.write("GET /api/public/version HTTP/1.1\r\nHost: 127.0.0.1\r\n");

    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "ivy@example.com");
    QWebSocket events;
    QUrl url(QString(cloud.origin()).replace("http://", "ws://") + "/");
    // The ticket opens the socket for the device that signed up, so the device named here has to
    // match it.
    url.setQuery(QUrlQuery{{"token", runTask(api.websocketToken())}, {"deviceId", "device-1"}});
    events.open(url);
    ASSERT_TRUE(waitUntil([&] { return events.state() == QAbstractSocket::ConnectedState; }));

    EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return halfway.state() == QAbstractSocket::UnconnectedState; }));
    runEventsFor(2500); // well past the idle limit
    ASSERT_EQ(events.state(), QAbstractSocket::ConnectedState);
    QStringList received;
    QObject::connect(&events, &QWebSocket::textMessageReceived, [&](const QString &text) { received.append(text); });
    // The client's state alone might miss a connection that the server has dropped; the pong
    // proves that both ends still work.
    events.sendTextMessage(R"({"type":"ping"})");
    EXPECT_TRUE(waitUntil([&] { return received.contains(R"({"type":"pong"})"); }));
}

// Starts a login whose password hash is made costly, then a cheap request, and compares the order
// in which they finish. Both run on this thread's event loop, so the order of the list shows which
// answer came first.
TEST_F(CloudConnectionTest, PasswordHashingDoesNotHoldUpOtherRequests)
{
    cloud.stop();
    cloud.start({"--password-hash", "moderate"});
    ApiService slow(cloud.apiUrl(), nullptr, kWaitMs);
    ApiService quick(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(slow, "sol@example.com");
    QStringList finished;
    const QJsonObject credentials{{"email", "sol@example.com"}, {"password", "wrong one"}, {"deviceId", "device-1"}};
    // The coroutine refers to its lambda's captures after each suspension, so the lambda is a
    // named variable that stays alive until both tasks are done. The wrong password makes the post
    // throw; the catch lets the finish be recorded all the same.
    auto login = [&]() -> QCoro::Task<> {
        try {
            co_await slow.post("/auth/login", credentials);
        } catch (const std::exception &) {
        }
        finished.append("login");
    };
    auto version = [&]() -> QCoro::Task<> {
        co_await quick.get("/public/version");
        finished.append("version");
    };
    // A QCoro task starts running when it is called. The events processed next let the login go
    // out before the version request is made.
    auto first = login();
    processEvents(100);
    auto second = version();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    // The version request started second and must still finish first.
    EXPECT_EQ(finished, (QStringList{"version", "login"})) << "the version waited for the hash";
}

} // namespace
