/*
 * Checks how a session is restored, opened and ended, by running the real sign-in code against a
 * local HTTP responder and in-memory stores. A test first sets the answers by path, then runs a
 * task to its end on the event loop, and last compares the published state, the stored values and
 * the requests that reached the responder. Some effects, such as the remote logout, finish after
 * the task that caused them, so the tests wait for those instead of reading them at once. Several
 * tests destroy the stack or hold back a timer to fix the moment at which a sign-out is
 * interrupted.
 */
#include "core/error_sink.h"
#include "core/session_hooks.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "cloud/api_service.h"
#include "cloud/web_socket_service.h"
#include "session_stack.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <gtest/gtest.h>

namespace {

// The id matters to later checks: with 7 here the workspace account id becomes user-7.
const QJsonObject kUser{{"id", 7}, {"email", "ana@example.com"}, {"vault_setup", true}};

// The session's foundations on fakes, talking to a local responder that plays the cloud.
struct AuthFixture : ::testing::Test {
    // Declared before the stack and so destroyed after it, which keeps the responder listening for
    // as long as its clients exist.
    HttpResponder cloud;
    // These two pointers only borrow: SetUp hands the stores themselves to the stack. They must
    // not be used after stack.reset().
    MemoryPreferenceStore *preferences = nullptr;
    MemorySecureStore *secure = nullptr;
    std::unique_ptr<SessionStack> stack;
    QMap<QString, HttpResponder::Answer> answers; // by path without query

    void SetUp() override
    {
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        auto store = std::make_unique<MemorySecureStore>();
        preferences = prefs.get();
        secure = store.get();
        stack = std::make_unique<SessionStack>(cloud.baseUrl(), std::move(prefs), std::move(store));
        // Answers are looked up when a request arrives, so a test can change them between calls. A
        // target of /api/auth/me?x=1 loses its query, then the four characters of /api, and is
        // looked up as /auth/me. A path without an answer gets 404.
        cloud.handler = [this](const HttpResponder::Request &request) {
            const QString path = QString::fromUtf8(request.target).section('?', 0, 0).mid(4);
            return answers.value(path, HttpResponder::Answer{404, R"({"error":"Not found"})"});
        };
    }
    AuthNotifier &auth() { return stack->auth; }
    void answer(const QString &path, int status, const QJsonObject &body)
    {
        answers.insert(path, {status, QJsonDocument(body).toJson()});
    }
    // Matches by prefix, so a request with a query string is found too, and so is a longer path
    // that begins the same way.
    QList<HttpResponder::Request> requestsTo(const QByteArray &path) const
    {
        QList<HttpResponder::Request> found;
        for (const auto &request : cloud.requests)
            if (request.target.startsWith("/api" + path))
                found << request;
        return found;
    }
    void storeToken(const QString &token) { runTask(stack->storage.setToken(token)); }
    // Restores a session from a stored token instead of posting a password, so /auth/me is the one
    // answer it needs. That answer stays set afterwards. A failing ASSERT_EQ leaves this helper
    // but not the test that called it.
    void signInWithStoredToken()
    {
        storeToken("tok");
        answer("/auth/me", 200, kUser);
        runTask(auth().checkAuth());
        ASSERT_EQ(auth().state().token, "tok");
    }
};

} // namespace

TEST_F(AuthFixture, RestoreWithoutTokenAsksNothing)
{
    // The state starts out as loading, so that nothing is taken for signed out before the first
    // check has ended.
    EXPECT_TRUE(auth().state().loading);
    runTask(auth().checkAuth());
    EXPECT_FALSE(auth().state().loading);
    EXPECT_EQ(auth().state().token, std::nullopt);
    EXPECT_TRUE(cloud.requests.isEmpty());
}

TEST_F(AuthFixture, RestorePublishesTheUser)
{
    signInWithStoredToken();
    EXPECT_EQ(auth().state().user->email, "ana@example.com");
    EXPECT_FALSE(auth().state().loading);
    EXPECT_EQ(requestsTo("/auth/me").first().headers.value("authorization"), "Bearer tok");
    EXPECT_EQ(stack->workspaceAccountId.state(), "user-7");
    EXPECT_EQ(stack->webSocket.status(), ws_status::kDisconnected) << "the screens start the event socket, not the session check";
}

TEST_F(AuthFixture, OnlyARefusedSessionLosesItsToken)
{
    // The token is stored anew in each round because the refusal in the round before has removed
    // it.
    for (const int status : {401, 403}) {
        storeToken("tok");
        answer("/auth/me", status, {{"message", "Session expired"}});
        runTask(auth().checkAuth());
        EXPECT_FALSE(secure->values.contains("trvx-token")) << status;
        EXPECT_EQ(auth().state().restoreError, std::nullopt);
        EXPECT_EQ(auth().state().token, std::nullopt);
    }

    // A 503 says nothing about the token, so it stays in the secure store while the state and the
    // API client go without one. The server's message becomes restoreError, which the two refusals
    // above leave empty.
    storeToken("tok");
    answer("/auth/me", 503, {{"message", "Down for a moment"}});
    runTask(auth().checkAuth());
    EXPECT_EQ(secure->values.value("trvx-token"), "tok");
    EXPECT_EQ(auth().state().restoreError, "Down for a moment");
    EXPECT_EQ(auth().state().token, std::nullopt);
    EXPECT_FALSE(auth().state().loading);
    EXPECT_EQ(stack->api.token(), std::nullopt);

    // Nothing is stored again here: the second check must find the token that the failed one left
    // in place.
    answer("/auth/me", 200, kUser);
    runTask(auth().checkAuth());
    EXPECT_EQ(auth().state().token, "tok") << "the retry restores the kept session";
    EXPECT_EQ(auth().state().restoreError, std::nullopt);
}

TEST(AuthRestore, NoAnswerKeepsTheStoredToken)
{
    // A responder that has come and gone leaves a port number nobody listens on, so the connection
    // fails and there is no HTTP status at all.
    quint16 closedPort = 0;
    {
        HttpResponder gone;
        closedPort = gone.port();
    }
    auto secure = std::make_unique<MemorySecureStore>();
    secure->values.insert("trvx-token", "tok");
    // Taken before the move below, after which the unique_ptr is empty.
    MemorySecureStore *store = secure.get();
    SessionStack stack(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort), nullptr, std::move(secure));
    runTask(stack.auth.checkAuth());
    EXPECT_EQ(store->values.value("trvx-token"), "tok");
    EXPECT_TRUE(stack.auth.state().restoreError.has_value());
}

TEST_F(AuthFixture, PasswordSignInWithAndWithoutSecondFactor)
{
    // A challenge ends login with an exception that carries it. This is a step of the sign-in and
    // not a failure, so the state gets neither a token nor an error.
    answer("/auth/login", 200, {{"requiresTwoFactor", true}, {"loginChallenge", "ch-1"}});
    try {
        runTask(auth().login("ana@example.com", "pw"));
        FAIL() << "expected the second factor";
    } catch (const TwoFactorRequired &required) {
        EXPECT_EQ(required.loginChallenge(), "ch-1");
    }
    EXPECT_EQ(auth().state().token, std::nullopt);
    EXPECT_EQ(auth().state().error, std::nullopt);
    const QJsonObject sent = QJsonDocument::fromJson(requestsTo("/auth/login").last().body).object();
    EXPECT_EQ(sent.value("platform"), "linux");
    EXPECT_EQ(sent.value("deviceId").toString().size(), 64);

    // The two-factor flag is still true here. What decides is the challenge: as it is empty, the
    // token and user in the same answer are accepted.
    answer("/auth/login", 200, {{"requiresTwoFactor", true}, {"loginChallenge", ""}, {"token", "t2"}, {"user", kUser}});
    runTask(auth().login("ana@example.com", "pw"));
    EXPECT_EQ(auth().state().token, "t2") << "an empty challenge is a finished sign-in";
    EXPECT_EQ(stack->sidebarView.state(), "dashboard");
    // The state has the token as soon as login returns, but the write to the secure store may end
    // later, hence the wait.
    ASSERT_TRUE(waitUntil([this] { return secure->values.value("trvx-token") == "t2"; }));

    answer("/auth/2fa", 401, {{"message", "Invalid code"}});
    EXPECT_THROW(runTask(auth().verifyTwoFactorLogin("ch-1", "000000")), std::exception);
    EXPECT_EQ(auth().state().error, "Invalid code");
    EXPECT_FALSE(auth().state().loading);
}

TEST_F(AuthFixture, LogoutEndsEverythingThenRevokesTheOldToken)
{
    // The hooks append to this list as they run. The viewers entry also records the token of that
    // moment, so viewers:tok proves that the session was still signed in while child processes
    // were being ended.
    QStringList order;
    SessionHooks &hooks = stack->hooks;
    hooks.endChildProcesses << [&]() -> QCoro::Task<> {
        order << "databases";
        co_return;
    } << [&]() -> QCoro::Task<> {
        order << "viewers:" + auth().state().token.value_or("none");
        co_return;
    };
    hooks.closeTabs << [&] { order << "tabs"; };
    signInWithStoredToken();
    // Gives the logout a setting to clear, and a vault key that it must spare because of the keep
    // choice.
    stack->settings.applyRemote({{"theme", "dark"}});
    stack->storage.setKeepVaultAfterLogout(true);
    preferences->values.insert("trvx-vault-public-key", "pk");
    answer("/auth/logout", 200, {});

    runTask(auth().logout());
    EXPECT_EQ(order, QStringList({"databases", "viewers:tok", "tabs"}));
    // Comparing the whole state also catches a leftover user, error or loading flag.
    EXPECT_EQ(auth().state(), (AuthState{std::nullopt, std::nullopt, false, std::nullopt, std::nullopt}));
    EXPECT_FALSE(secure->values.contains("trvx-token"));
    EXPECT_EQ(stack->api.token(), std::nullopt);
    EXPECT_EQ(stack->webSocket.status(), ws_status::kDisconnected);
    EXPECT_FALSE(stack->settings.state().contains("theme"));
    EXPECT_EQ(stack->workspaceAccountId.state(), std::nullopt);
    EXPECT_EQ(preferences->values.value("trvx-vault-public-key"), "pk") << "the keep choice keeps the vault key";

    // The remote call goes on after logout has returned. It has to carry the old token by itself,
    // since the API client's token is already gone by then.
    ASSERT_TRUE(waitUntil([this] { return !requestsTo("/auth/logout").isEmpty(); }));
    const auto logoutCall = requestsTo("/auth/logout").first();
    EXPECT_EQ(logoutCall.headers.value("authorization"), "Bearer tok");
    EXPECT_EQ(QJsonDocument::fromJson(logoutCall.body).object().value("deviceId").toString().size(), 64);

    // Forgets the first logout call, so that a request found below can only come from the second
    // logout.
    cloud.requests.clear();
    runTask(auth().logout());
    processEvents(5);
    EXPECT_TRUE(requestsTo("/auth/logout").isEmpty()) << "no token, no call";
}

// The remote logout runs without an owner and may end after the session's owner (the next
// test of the same process has its own): its failure then goes to the process's sink, never
// to the gone owner's reporter.
TEST_F(AuthFixture, ARemoteLogoutEndingAfterItsOwnerTouchesNoneOfIt)
{
    struct RecordingSink : ErrorSink {
        QStringList operations;
        void report(const std::exception &, const QString &, const QString &operationId, const QVariantMap &) override
        {
            operations.append(operationId);
        }
    } processSink;
    signInWithStoredToken();
    // The delay keeps the answer pending while the stack is destroyed, and the 503 makes the call
    // end in a failure that has to be reported somewhere.
    answers.insert("/auth/logout", HttpResponder::Answer{.status = 503, .body = R"({"message":"Down"})", .delayMs = 300});
    runTask(auth().logout());
    // The request must have reached the responder before the reset, or there would be no remote
    // call left to outlive its owner.
    ASSERT_TRUE(waitUntil([this] { return !requestsTo("/auth/logout").isEmpty(); }));
    stack.reset();
    setErrorSink(&processSink);
    const bool reported = waitUntil([&] { return !processSink.operations.isEmpty(); }, 5000);
    // Removed before the assertion, because a failing ASSERT_TRUE returns at once and the process
    // would keep a pointer to a local sink.
    setErrorSink(nullptr);
    ASSERT_TRUE(reported);
    EXPECT_EQ(processSink.operations, QStringList{"auth.logoutRemote"});
}

TEST_F(AuthFixture, LogoutForgetsTheVaultKeyUnlessKept)
{
    // The keep choice isn't set here, so logout removes both the key and the note that it was
    // remembered.
    signInWithStoredToken();
    preferences->values.insert("trvx-vault-public-key", "pk");
    preferences->values.insert("trvx-vault-key-remembered", true);
    runTask(auth().logout());
    EXPECT_FALSE(preferences->values.contains("trvx-vault-public-key"));
    EXPECT_FALSE(preferences->values.contains("trvx-vault-key-remembered"));
}

TEST_F(AuthFixture, RevocationSignsOutAndForgetsTheDeviceId)
{
    signInWithStoredToken();
    // The event socket, as the home screen starts it, makes the device id.
    stack->webSocket.connect("tok");
    // The id is made after connect returns, and without it the later check that it was forgotten
    // would prove nothing.
    ASSERT_TRUE(waitUntil([this] { return preferences->values.contains("trvx-private-device-id"); }));
    // Revocation is recognised on an ordinary request, by the code in the body. The request itself
    // still throws, and the sign-out it sets off runs on its own, so the test waits for the token
    // to go.
    answer("/hosts", 403, {{"code", "DEVICE_REVOKED"}, {"message", "Removed by admin"}});
    EXPECT_THROW(runTask(stack->api.get("/hosts")), std::exception);
    ASSERT_TRUE(waitUntil([this] { return !auth().state().token; }));
    // The text is the app's own; the server's message isn't the one shown.
    EXPECT_EQ(auth().state().error, "This device has been revoked.");
    EXPECT_FALSE(preferences->values.contains("trvx-private-device-id"));
    EXPECT_FALSE(secure->values.contains("trvx-token"));
    processEvents(5);
    EXPECT_TRUE(requestsTo("/auth/logout").isEmpty()) << "revocation sends nothing";
}

TEST_F(AuthFixture, SignOutsAskedForTogetherEndTheSessionOnce)
{
    // The child processes take a while to end, as real ones do; meanwhile the event
    // socket and a REST refusal report the revocation and the user presses sign out.
    QTimer childrenEnded;
    childrenEnded.setSingleShot(true);
    int endings = 0;
    // Holds the first sign-out open until the timer fires, and counts how often child processes
    // were told to end.
    stack->hooks.endChildProcesses << [&]() -> QCoro::Task<> {
        ++endings;
        co_await qCoro(&childrenEnded, &QTimer::timeout);
    };
    signInWithStoredToken();
    answer("/hosts", 403, {{"code", "DEVICE_REVOKED"}});
    answer("/auth/logout", 200, {});

    emit stack->webSocket.deviceRevoked("Removed by admin");
    EXPECT_THROW(runTask(stack->api.get("/hosts")), std::exception);
    QCoro::Task<> logout = auth().logout();
    // Started only after all three causes have come in. Had it fired earlier, the first sign-out
    // could have ended before the others arrived, and they would not have met.
    childrenEnded.start(10);
    runTask(std::move(logout));

    EXPECT_EQ(endings, 1) << "one sign-out ran; the others waited for it";
    EXPECT_EQ(auth().state().token, std::nullopt);
    EXPECT_EQ(auth().state().error, "This device has been revoked.");
    EXPECT_FALSE(secure->values.contains("trvx-token"));

    emit stack->webSocket.deviceRevoked("Removed by admin");
    processEvents(5);
    EXPECT_EQ(endings, 1) << "a report after the session ended changes nothing";
    EXPECT_TRUE(requestsTo("/auth/logout").isEmpty()) << "a revoked session is not logged out remotely";
}

TEST_F(AuthFixture, ASignOutWhoseAppWentMidwayTouchesNothingMore)
{
    QTimer childrenEnded;
    childrenEnded.setSingleShot(true);
    bool childrenEnding = false;
    // Uses its captures before it suspends and not after, because stack.reset() takes the hooks
    // away while this coroutine is still waiting.
    stack->hooks.endChildProcesses << [&]() -> QCoro::Task<> {
        childrenEnding = true;
        co_await qCoro(&childrenEnded, &QTimer::timeout);
    };
    signInWithStoredToken();
    answer("/auth/logout", 200, {});

    // A QCoro task starts running when it is called, so logout has already got as far as the
    // hook's await and the flag can be checked without running the event loop.
    QCoro::Task<> logout = auth().logout();
    ASSERT_TRUE(childrenEnding);
    stack.reset();
    // With the stack gone, the timer wakes the hook and then the sign-out, which must end as
    // cancelled before it reaches the remote call.
    childrenEnded.start(0);
    EXPECT_THROW(runTask(std::move(logout)), TaskCancelled) << "the sign-out ends at the await its owner left";
    processEvents(5);
    EXPECT_TRUE(requestsTo("/auth/logout").isEmpty()) << "the sign-out stopped where its owner went";
}

TEST_F(AuthFixture, UserUpdatesAndWorkspaceAccountIds)
{
    auth().applyUserUpdate(kUser);
    EXPECT_EQ(auth().state().user, std::nullopt) << "ignored while signed out";
    signInWithStoredToken();
    // An id of 0 and an empty uid don't count as identities, so the email stands in for them. The
    // next update has the uid u-9, which goes before the email.
    auth().applyUserUpdate(QJsonObject{{"id", 0}, {"uid", ""}, {"email", "b@example.com"}});
    EXPECT_EQ(stack->workspaceAccountId.state(), "b@example.com");
    auth().applyUserUpdate(QJsonObject{{"id", 0}, {"uid", "u-9"}, {"email", "b@example.com"}});
    EXPECT_EQ(stack->workspaceAccountId.state(), "u-9");
    // An id alone doesn't make a user, so this update is refused even while signed in.
    EXPECT_THROW(auth().applyUserUpdate(QJsonObject{{"id", 3}}), StateError);
}
