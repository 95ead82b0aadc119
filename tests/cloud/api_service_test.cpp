/*
 * Drives the REST client against a local HTTP responder and checks both what it sends and what it
 * makes of each reply. A test sets a canned reply with answer(), runs a call to its end with
 * runTask(), or uses failure() to get the exception for inspection. Refusals surface as
 * ApiException with status and message, unusable object replies to a successful request as
 * InvalidResponseError, and transport trouble as NetworkError or TimeoutError. Further tests cover
 * the size cap, redirects, the revocation signal and the WebSocket token.
 */
#include "http_responder.h"
#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "core/failure_kind.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using Answer = HttpResponder::Answer;

struct ApiFixture : ::testing::Test {
    // Must stay above the client, which takes the server's address in its initialiser; members are
    // set up in the order of declaration.
    HttpResponder server;
    ApiService api{server.baseUrl()};
    // Texts received through the deviceRevoked signal, in order of arrival.
    QStringList revocations;

    void SetUp() override
    {
        QObject::connect(&api, &ApiService::deviceRevoked, [this](const QString &message) { revocations << message; });
    }
    void answer(int status, QByteArray body, QByteArray contentType = "application/json")
    {
        // The values are captured by copy because the handler outlives this call. It serves all
        // later requests until the next answer() replaces it.
        server.handler = [=](const HttpResponder::Request &) { return Answer{status, body, contentType}; };
    }
    // The ApiException a call fails with; fails the test when it succeeds.
    template <typename T>
    ApiException failure(QCoro::Task<T> task)
    {
        try {
            // The request's outcome is collected here. An exception unrelated to ApiException is
            // not caught and fails the calling test by itself.
            runTask(std::move(task));
        } catch (const ApiException &error) {
            return error;
        }
        ADD_FAILURE() << "expected ApiException";
        // The test is already marked as failed; this placeholder with status 0 just lets the
        // caller's comparisons go on.
        return ApiException(0, {});
    }
};

} // namespace

TEST_F(ApiFixture, SendsJsonHeadersAndTheBearerTokenOnlyWhenSet)
{
    answer(200, "{}");
    // The first two calls have to come before setToken(), since they show requests without a
    // token. The indexes into the recorded requests below follow this order of calls.
    runTask(api.get("/auth/me?x=1"));
    runTask(api.post("/auth/logout"));
    api.setToken(QStringLiteral("tok"));
    runTask(api.del("/hosts/3"));
    runTask(api.put("/hosts/3", QJsonObject{{"label", "é"}}));

    ASSERT_EQ(server.requests.size(), 4);
    // The header is expected on every verb, even on a GET or DELETE that carries no body.
    for (const auto &request : server.requests)
        EXPECT_EQ(request.headers.value("content-type"), "application/json") << request.method.toStdString();
    EXPECT_EQ(server.requests[0].target, "/api/auth/me?x=1");
    EXPECT_FALSE(server.requests[0].headers.contains("authorization"));
    EXPECT_EQ(server.requests[1].method, "POST");
    EXPECT_TRUE(server.requests[1].body.isEmpty()) << "a post without a body sends none";
    EXPECT_EQ(server.requests[2].method, "DELETE");
    EXPECT_EQ(server.requests[2].headers.value("authorization"), "Bearer tok");
    EXPECT_EQ(QJsonDocument::fromJson(server.requests[3].body).object(), (QJsonObject{{"label", "é"}}));
}

TEST_F(ApiFixture, UnreadableRepliesBecomeErrorObjectsOrFailures)
{
    // An empty 204 reads as an empty object for the four object verbs, but a list call has no list
    // to give back and fails.
    answer(204, "");
    EXPECT_EQ(runTask(api.get("/x")), QJsonObject{});
    EXPECT_EQ(runTask(api.post("/x", QJsonObject{})), QJsonObject{});
    EXPECT_EQ(runTask(api.put("/x", QJsonObject{})), QJsonObject{});
    EXPECT_EQ(runTask(api.del("/x")), QJsonObject{});
    EXPECT_EQ(failure(api.getList("/x")).message(), "Server returned a non-list response");

    // A success that is not a JSON object is no result: every verb fails with its own kind.
    for (const QByteArray &body : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("42")}) {
        answer(200, body);
        // The calls are kept as functions rather than tasks, so each one sends a new request for
        // the body being tried.
        const QList<std::function<QCoro::Task<QJsonObject>()>> calls = {
            [this] { return api.get("/x"); }, [this] { return api.post("/x", QJsonObject{}); },
            [this] { return api.put("/x", QJsonObject{}); }, [this] { return api.del("/x"); }};
        for (const auto &call : calls) {
            try {
                runTask(call());
                ADD_FAILURE() << "succeeded with " << body.toStdString();
            } catch (const InvalidResponseError &error) {
                EXPECT_EQ(error.failureKind(), FailureKind::CloudInvalidResponse);
                EXPECT_EQ(errorMessage(error), "Server returned an invalid response") << body.toStdString();
            }
        }
    }

    // With a failing status the same kind of unreadable body gives an ApiException instead, so the
    // caller still learns the status.
    answer(500, "<html>oops</html>", "text/html");
    const ApiException html = failure(api.get("/x"));
    EXPECT_EQ(html.statusCode(), 500);
    EXPECT_EQ(html.message(), "Server returned a non-JSON response");
}

TEST_F(ApiFixture, RefusalsCarryTheServersMessage)
{
    struct Case {
        QByteArray body;
        QString message;
    };
    // The rows show the order of choice: "message" if it holds text, then "error", then a fixed
    // sentence. A null message counts as absent, and a numeric "error" does no harm once "message"
    // has been found.
    const QList<Case> cases = {
        {R"({"message":"Nope","error":"ignored"})", "Nope"},
        {R"({"message":null,"error":"Bad input"})", "Bad input"},
        {R"({"message":"Kept","error":5})", "Kept"},
        {R"({})", "Request failed"},
    };
    for (const Case &c : cases) {
        answer(422, c.body);
        const ApiException error = failure(api.post("/hosts", QJsonObject{}));
        EXPECT_EQ(error.statusCode(), 422);
        EXPECT_EQ(error.message(), c.message) << c.body.toStdString();
    }

    // A mistyped field is an unreadable reply, not a refusal, and reads as one.
    for (const QByteArray &body : {QByteArray(R"({"message":{"nested":true}})"), QByteArray(R"({"code":5})")}) {
        answer(400, body);
        try {
            runTask(api.get("/x"));
            ADD_FAILURE() << body.toStdString();
        } catch (const InvalidResponseError &error) {
            EXPECT_EQ(errorMessage(error), "Server returned an invalid response") << body.toStdString();
            // The detail names the offending field, while the text for the user stays general.
            EXPECT_TRUE(error.detail().startsWith("field '")) << error.detail().toStdString();
        }
    }

    answer(200, R"({"message":{"nested":true}})");
    EXPECT_NO_THROW(runTask(api.get("/x"))) << "a successful reply is not checked for its message";
}

TEST_F(ApiFixture, BrokenTextAndDeepNestingReadAsInvalidReplies)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The outer shape is a proper object, so the 2000 levels inside it are the one thing that can
    // make it unreadable. The plain array above would already fail a 200 for not being an object.
    const QByteArray nested = "{\"a\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}";
    // The bytes FF and FE do not occur in UTF-8 at all, and C3 opens a two-byte character that the
    // closing quote then breaks off.
    const QList<QByteArray> bodies = {"{\"name\":\"\xff\xfe\"}", "{\"message\":\"caf\xc3\"}", deep, nested};
    for (const QByteArray &body : bodies) {
        answer(200, body);
        EXPECT_THROW(runTask(api.get("/x")), InvalidResponseError) << body.left(40).toStdString();
        // The same body under a failing status: the status decides which kind of exception is
        // thrown, and the broken body merely costs the message.
        answer(409, body);
        EXPECT_EQ(failure(api.get("/x")).message(), "Server returned a non-JSON response") << body.left(40).toStdString();
    }
}

TEST_F(ApiFixture, RepliesAboveTheCapAreCutOff)
{
    // Uses its own client with a long timeout, and the same limit for runTask(), so that a slow
    // transfer of a large body does not end in a timeout before the cap is reached.
    ApiService api(server.baseUrl(), nullptr, 60000);
    // The JSON around the text takes 8 bytes, 6 before and 2 after, so the whole body is 8 bytes
    // below the cap and has to be read in full.
    const QByteArray underCap = "{\"a\":\"" + QByteArray(ApiService::kMaxReplyBytes - 16, 'x') + "\"}";
    answer(200, underCap);
    EXPECT_EQ(runTask(api.get("/x"), 60000).value("a").toString().size(), ApiService::kMaxReplyBytes - 16);

    // The first body exceeds the cap by those 8 bytes. The second has no end, so a size check
    // after reading everything would not be reached; the client has to stop on the way.
    const QList<Answer> answers = {
        Answer{.status = 200, .body = "{\"a\":\"" + QByteArray(ApiService::kMaxReplyBytes, 'x') + "\"}"},
        Answer{.status = 200, .body = QByteArray(64 * 1024, ' '), .endless = true},
    };
    for (const Answer &big : answers) {
        server.handler = [big](const HttpResponder::Request &) { return big; };
        try {
            runTask(api.get("/x"), 60000);
            ADD_FAILURE() << "a reply above the cap was read";
        } catch (const InvalidResponseError &error) {
            EXPECT_EQ(error.message(), "Server reply is too large");
        }
    }
}

TEST_F(ApiFixture, ACompressedBodyIsCappedAsItInflatesAndABrokenOneIsAFailure)
{
    // 30 MiB of zeros, compressed to some 30 KiB: read as it inflates, it is too large,
    // whatever its ratio; a body that cannot be inflated did not arrive whole.
    const QByteArray bomb = qCompress(QByteArray(30 * 1024 * 1024, '\0'), 9).mid(4);
    // qCompress() puts a four-byte length before the zlib stream, which mid(4) removes; what is
    // left is the format HTTP calls deflate. The handler below refers to this variable, so
    // assigning to it later changes the next reply.
    QByteArray body = bomb;
    server.handler = [&](const HttpResponder::Request &) {
        return Answer{.status = 200, .body = body, .headers = {{"Content-Encoding", "deflate"}}};
    };
    try {
        runTask(api.get("/settings"));
        ADD_FAILURE() << "the inflated reply was read";
    } catch (const InvalidResponseError &error) {
        EXPECT_EQ(error.failureKind(), FailureKind::CloudReplyTooLarge);
        EXPECT_EQ(error.message(), "Server reply is too large");
    }
    // The first two bytes form a valid zlib header, so the failure comes from the data after it.
    body = QByteArray("\x78\x9c this is not deflate");
    EXPECT_THROW(runTask(api.get("/settings")), NetworkError);
}

TEST_F(ApiFixture, AReplyWithoutALengthStopsBeingReadAtTheCap)
{
    // A server that pours 64 MiB without saying how much: the client reads up to the cap and
    // leaves, so the server gets rid of little more than the cap and the socket buffers.
    QTcpServer pouring;
    ASSERT_TRUE(pouring.listen(QHostAddress::LocalHost, 0));
    // Sums what the socket reports as written to the system, which shows how much the client let
    // through.
    qint64 accepted = 0;
    QObject::connect(&pouring, &QTcpServer::newConnection, &pouring, [&] {
        QTcpSocket *socket = pouring.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&](qint64 bytes) { accepted += bytes; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            // write() queues the whole body in the socket at once; the event loop then passes it
            // on as the client takes it. With no Content-Length in the header, the client cannot
            // refuse by an announced size.
            socket->write(QByteArray(64 * 1024 * 1024, ' '));
        });
    });
    ApiService client(QStringLiteral("http://127.0.0.1:%1/api").arg(pouring.serverPort()), nullptr, 60000);
    try {
        runTask(client.get("/x"), 60000);
        ADD_FAILURE() << "a reply above the cap was read";
    } catch (const InvalidResponseError &error) {
        EXPECT_EQ(error.message(), "Server reply is too large");
    }
    // Lets the server's last writes be counted after the client has given up.
    runEventsFor(300);
    // The bound lies well under the 64 MiB on offer, so staying below it means the client stopped
    // taking data and did not just discard it.
    EXPECT_LT(accepted, 24 * 1024 * 1024);
}

TEST_F(ApiFixture, RedirectsStayOnTheSameOriginAndKeepTheTokenThere)
{
    // A second server listening at the same time has another port, and the port is part of an
    // origin. It would answer with success, so a redirect followed to it would show up as a
    // missing exception too.
    HttpResponder elsewhere;
    elsewhere.handler = [](const HttpResponder::Request &) { return Answer{200, R"({"stolen":true})"}; };
    api.setToken(QStringLiteral("tok"));
    const QByteArray away = elsewhere.baseUrl().toUtf8() + "/collect";
    server.handler = [away](const HttpResponder::Request &request) {
        if (request.target == "/api/moved")
            return Answer{.status = 302, .body = {}, .headers = {{"Location", "/api/here"}}};
        if (request.target == "/api/here")
            return Answer{200, R"({"here":true})"};
        // Any other path leads away. A 307 keeps method and body, so a client that followed it
        // would repeat the POST with its content at the other server.
        return Answer{.status = 307, .body = {}, .headers = {{"Location", away}}};
    };
    EXPECT_EQ(runTask(api.get("/moved")), (QJsonObject{{"here", true}}));
    // The last request is the one for /api/here, made after the redirect within the origin.
    EXPECT_EQ(server.requests.last().headers.value("authorization"), "Bearer tok");

    EXPECT_THROW(runTask(api.get("/away")), NetworkError);
    EXPECT_THROW(runTask(api.post("/away", QJsonObject{{"a", 1}})), NetworkError);
    EXPECT_TRUE(elsewhere.requests.isEmpty()) << "the token went to another origin";
}

TEST_F(ApiFixture, DeviceRevocationIsSignalledBeforeTheFailureExceptForSignIn)
{
    answer(403, R"({"code":"DEVICE_REVOKED","message":"Revoked by admin"})");
    // On the sign-in paths the caller still gets the refusal as an exception, but no signal is
    // sent.
    for (const QString path : {"/auth/login", "/auth/register", "/auth/google"})
        EXPECT_EQ(failure(api.post(path, QJsonObject{})).message(), "Revoked by admin");
    EXPECT_TRUE(revocations.isEmpty());

    failure(api.get("/auth/me"));
    failure(api.getList("/hosts"));
    // This path merely begins like a sign-in path and does signal, so the exception holds for
    // whole paths and not for prefixes.
    failure(api.post("/auth/login/extra", QJsonObject{}));
    EXPECT_EQ(revocations, QStringList({"Revoked by admin", "Revoked by admin", "Revoked by admin"}));

    // Without a message from the server, the signal carries a fixed sentence.
    answer(403, R"({"code":"DEVICE_REVOKED"})");
    failure(api.get("/x"));
    EXPECT_EQ(revocations.last(), "This device has been revoked.");

    revocations.clear();
    // The code is what marks a revocation; a 403 without it is an ordinary refusal.
    answer(403, R"({"message":"Forbidden"})");
    EXPECT_EQ(failure(api.get("/x")).message(), "Forbidden");
    EXPECT_TRUE(revocations.isEmpty());
}

TEST_F(ApiFixture, ListFetch)
{
    answer(200, "[1,{\"a\":2}]");
    EXPECT_EQ(runTask(api.getList("/x")).size(), 2);
    answer(201, "[3]");
    EXPECT_EQ(runTask(api.getList("/x")), QJsonArray({3})) << "another success status still reads the list";
    // An object where a list is due fails as an ApiException with the reply's own status, here
    // 200, unlike the object verbs, which throw InvalidResponseError.
    answer(200, "{}");
    EXPECT_EQ(failure(api.getList("/x")).statusCode(), 200);
    answer(404, R"({"error":"Not here"})");
    EXPECT_EQ(failure(api.getList("/x")).message(), "Not here");
}

TEST_F(ApiFixture, WebSocketTokenMustBeNonEmptyText)
{
    answer(200, R"({"token":"one-time"})");
    EXPECT_EQ(runTask(api.websocketToken()), "one-time");
    EXPECT_EQ(server.requests.last().target, "/api/auth/websocket-token");
    EXPECT_EQ(server.requests.last().body, "{}");
    // A missing and an empty token are treated alike. The error carries status 500 although the
    // server answered 200.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"token":""})")}) {
        answer(200, body);
        const ApiException error = failure(api.websocketToken());
        EXPECT_EQ(error.statusCode(), 500);
        EXPECT_EQ(error.message(), "Server did not return a WebSocket token");
    }
}

TEST(ApiService, TimeoutAndNetworkFailuresPassThrough)
{
    HttpResponder server;
    // A silent answer leaves the request open, so the client's own limit of 200 has to end it.
    server.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{.status = 200, .body = {}, .contentType = {}, .silent = true}; };
    ApiService slow(server.baseUrl(), nullptr, 200);
    EXPECT_THROW(runTask(slow.get("/x")), TimeoutError);

    quint16 closedPort = 0;
    {
        // The inner block lets the responder take a free port and give it up again on destruction,
        // so the connection below finds nobody listening.
        HttpResponder gone;
        closedPort = gone.port();
    }
    ApiService refused(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort));
    EXPECT_THROW(runTask(refused.get("/x")), NetworkError);
}
