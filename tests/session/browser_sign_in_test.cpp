/*
 * Tests the two sign-ins that go through the browser, Google and SSO, with the test itself playing
 * the browser. A flow runs in the background inside Running, a recording launcher catches the page
 * it wants opened, and visit then follows the redirect to the flow's own loopback listener. The
 * redirect address and state have to be read from what the flow sent out, so the tests wait for
 * the launcher before they call back. Further cases end a flow by denial, cancellation, timeout or
 * a launcher that refuses.
 */
#include "core/errors.h"
#include "http_responder.h"
#include "recording_url_launcher.h"
#include "cloud/api_service.h"
#include "session/google_desktop_oauth_service.h"
#include "session/sso_desktop_service.h"
#include "test_loop.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A status of 0 means that no HTTP answer came, for instance because nobody listens any more.
struct BrowserAnswer {
    int status = 0;
    QByteArray body;
};

// What the browser gets when it follows a redirect to the loopback listener.
BrowserAnswer visit(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    BrowserAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return answer;
}

// Runs a flow in the background so the test can play the browser meanwhile.
template <typename T>
struct Running {
    std::optional<T> result;
    QString failure;
    bool done = false;
    bool cancelled = false;

    // The service's own cancel type is named by the caller and caught ahead of std::exception, so
    // a cancellation isn't recorded as a failure text.
    template <typename Cancelled>
    QCoro::Task<> run(QCoro::Task<T> task)
    {
        try {
            result = co_await std::move(task);
        } catch (const Cancelled &) {
            cancelled = true;
        } catch (const std::exception &error) {
            failure = errorMessage(error);
        }
        done = true;
    }
    bool finish() { return waitUntil([this] { return done; }); }
};

QUrl callback(const QString &redirectUri, const QString &query)
{
    QUrl url(redirectUri);
    url.setQuery(query);
    return url;
}

} // namespace

TEST(GoogleSignIn, PkceAndOnlyTheMatchingStateCompletesTheFlow)
{
    RecordingUrlLauncher launcher;
    GoogleDesktopOAuthService google(launcher, "https://accounts.example.test");
    Running<GoogleDesktopOAuthResult> flow;
    auto task = flow.run<GoogleDesktopOAuthCancelled>(google.signIn("client-1"));
    // By now the listener's address is part of the opened page, which is the only place the test
    // can learn the port and state from.
    ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }));

    const QUrl page = launcher.opened.first();
    EXPECT_EQ(page.host(), "accounts.example.test");
    EXPECT_EQ(page.path(), "/o/oauth2/v2/auth");
    const QUrlQuery query(page);
    const auto param = [&](const char *key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    EXPECT_EQ(param("client_id"), "client-1");
    EXPECT_EQ(param("scope"), "openid email profile");
    EXPECT_EQ(param("code_challenge_method"), "S256");
    EXPECT_EQ(param("response_type"), "code");
    EXPECT_EQ(param("prompt"), "select_account");
    EXPECT_EQ(param("state").size(), 43);
    const QString redirect = param("redirect_uri");
    EXPECT_TRUE(redirect.startsWith("http://127.0.0.1:")) << redirect.toStdString();
    EXPECT_TRUE(redirect.endsWith("/callback"));

    // These visits come before the right one and must not use up the flow: a callback without a
    // query, another path such as a browser's request for an icon, and a wrong state that does
    // bring a code.
    EXPECT_EQ(visit(callback(redirect, "")).status, 400);
    const BrowserAnswer icon = visit(QUrl(QString(redirect).replace("/callback", "/favicon.ico")));
    EXPECT_EQ(icon.status, 404);
    EXPECT_EQ(icon.body, "Not found");
    const BrowserAnswer forged = visit(callback(redirect, "state=forged&code=stolen"));
    EXPECT_EQ(forged.status, 400);
    EXPECT_TRUE(forged.body.contains("Google sign-in failed"));
    EXPECT_FALSE(flow.done) << "a wrong state keeps the flow waiting";

    // The state is the one thing that sets this visit apart from the forged one above: both bring
    // a code.
    const BrowserAnswer good = visit(callback(redirect, "state=" + param("state") + "&code=abc"));
    EXPECT_EQ(good.status, 200);
    EXPECT_TRUE(good.body.contains("Google authorization received"));
    EXPECT_TRUE(good.body.contains("<title>Tarvex Google Sign-In</title>"));
    ASSERT_TRUE(flow.finish());
    ASSERT_TRUE(flow.result) << flow.failure.toStdString();
    EXPECT_EQ(flow.result->code, "abc");
    EXPECT_EQ(flow.result->redirectUri, redirect);
    EXPECT_EQ(flow.result->codeVerifier.size(), 86);
    // Rebuilds the challenge from the verifier as S256 defines it. The 32 bytes of the SHA-256
    // digest become 43 characters of URL-safe Base64, the closing = being left out.
    const QByteArray digest = QCryptographicHash::hash(flow.result->codeVerifier.toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(param("code_challenge"),
              digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(visit(callback(redirect, "")).status, 0) << "the listener is closed afterwards";
}

TEST(GoogleSignIn, DeniedCancelledAndTimedOutFlows)
{
    RecordingUrlLauncher launcher;
    // The short limit of 300 ms lets the unanswered flow below time out quickly. The denied flow
    // has to be answered within the same limit.
    GoogleDesktopOAuthService google(launcher, "https://accounts.example.test", nullptr, 300);

    Running<GoogleDesktopOAuthResult> denied;
    auto task1 = denied.run<GoogleDesktopOAuthCancelled>(google.signIn("c"));
    ASSERT_TRUE(waitUntil([&] { return launcher.opened.size() == 1; }));
    const QUrlQuery query(launcher.opened.last());
    // The denial brings the right state, so it ends the flow. With a wrong state it would be
    // turned away and the flow would go on waiting.
    const BrowserAnswer page = visit(callback(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
                                              "state=" + query.queryItemValue("state") + "&error=access_denied"));
    EXPECT_TRUE(page.body.contains("Google sign-in failed"));
    ASSERT_TRUE(denied.finish());
    EXPECT_EQ(denied.failure, "Exception: Google sign-in was cancelled or denied.");

    // Both flows use one service, and starting the second cancels the first. Nobody visits the
    // second one's address, so it runs into the time limit.
    Running<GoogleDesktopOAuthResult> first;
    Running<GoogleDesktopOAuthResult> second;
    auto task2 = first.run<GoogleDesktopOAuthCancelled>(google.signIn("c"));
    auto task3 = second.run<GoogleDesktopOAuthCancelled>(google.signIn("c"));
    ASSERT_TRUE(first.finish());
    EXPECT_TRUE(first.cancelled) << "a second flow cancels the first";
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.failure, "Exception: Google sign-in timed out.");

    // The launcher now reports that no page could be opened, and the flow fails with that reason
    // instead of waiting for its time limit.
    launcher.accept = false;
    Running<GoogleDesktopOAuthResult> noBrowser;
    auto task4 = noBrowser.run<GoogleDesktopOAuthCancelled>(google.signIn("c"));
    ASSERT_TRUE(noBrowser.finish());
    EXPECT_EQ(noBrowser.failure, "Exception: Could not open Google sign-in page.");
}

namespace {

struct SsoFixture : ::testing::Test {
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    RecordingUrlLauncher launcher;
    SsoDesktopService sso{launcher};
    // Body of the latest start request. The helpers redirect, state and back read from it, so they
    // give something useful only after a flow has asked for its login page.
    QJsonObject startBody;

    void SetUp() override
    {
        cloud.handler = [this](const HttpResponder::Request &request) {
            // Discovery is recognised by its path; whatever else arrives is taken for the start
            // request, and its body is kept.
            if (request.target.startsWith("/api/auth/sso/discover"))
                return HttpResponder::Answer{200, R"({"available":true})"};
            startBody = QJsonDocument::fromJson(request.body).object();
            return HttpResponder::Answer{200, R"({"url":"https://idp.example.test/login"})"};
        };
    }
    QString redirect() const { return startBody.value("redirectUri").toString(); }
    // Here the state travels inside the redirect address itself, unlike Google's, which is a
    // parameter of its own on the opened page.
    QString state() const { return QUrlQuery(QUrl(redirect())).queryItemValue("state"); }
    // The identity provider's way back: the cloud adds its parameters to redirectUri.
    QUrl back(const QString &extra) const
    {
        QUrl url(redirect());
        QUrlQuery query(url);
        // Adds to the query already there, so the flow's state is kept. A pair is cut at its first
        // = sign: sso_token=a=b gives the name sso_token and the value a=b.
        for (const QString &pair : extra.split('&', Qt::SkipEmptyParts))
            query.addQueryItem(pair.section('=', 0, 0), pair.section('=', 1));
        url.setQuery(query);
        return url;
    }
};

} // namespace

TEST_F(SsoFixture, NormalisesTheEmailAndAcceptsOnlyItsOwnCallback)
{
    Running<SsoDesktopResult> flow;
    auto task = flow.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "  Ana@Example.COM ", "Debian 12"));
    ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }));
    EXPECT_EQ(cloud.requests.first().target, "/api/auth/sso/discover?email=ana%40example.com");
    EXPECT_EQ(startBody.value("email"), "ana@example.com");
    EXPECT_EQ(startBody.value("deviceId"), "dev-1");
    EXPECT_EQ(startBody.value("platform"), "linux");
    EXPECT_EQ(startBody.value("osVersion"), "Debian 12");
    EXPECT_EQ(state().size(), 43);
    EXPECT_TRUE(redirect().startsWith("http://127.0.0.1:"));
    EXPECT_EQ(launcher.opened.first(), QUrl("https://idp.example.test/login"));

    QUrl bare(redirect());
    // setQuery replaces the whole query and so drops the state that the redirect address came
    // with. The token alone must not complete the flow.
    bare.setQuery("sso_token=planted");
    const BrowserAnswer planted = visit(bare);
    EXPECT_EQ(planted.status, 400);
    EXPECT_TRUE(planted.body.contains("SSO sign-in failed"));
    EXPECT_FALSE(flow.done) << "a callback without this flow's state is refused";

    const BrowserAnswer page = visit(back("sso_token=tok-1"));
    EXPECT_TRUE(page.body.contains("SSO sign-in received"));
    ASSERT_TRUE(flow.finish());
    ASSERT_TRUE(flow.result) << flow.failure.toStdString();
    EXPECT_EQ(flow.result->token, "tok-1");
}

TEST_F(SsoFixture, CallbackOutcomes)
{
    // An empty failure marks a case that succeeds; token and challenge are compared for those
    // cases only.
    struct Case {
        QString query;
        std::optional<QString> token;
        std::optional<QString> challenge;
        QString failure;
    };
    // An error code is shown with spaces for its underscores. A challenge wins over a token sent
    // along with it, so the second case expects no token, and the challenge is accepted under
    // either of two names. A callback with none of these ends the flow with a failure.
    const QList<Case> cases = {
        {"error=access_denied_by_idp", {}, {}, "Exception: access denied by idp"},
        {"sso_challenge=ch-1&sso_token=t", {}, "ch-1", {}},
        {"loginChallenge=ch-2", {}, "ch-2", {}},
        {"other=1", {}, {}, "Exception: SSO sign-in did not return a login token."},
    };
    for (const Case &c : cases) {
        // Without this the wait below would be over at once, on the page of the previous case, and
        // back would build its address from the old state.
        launcher.opened.clear();
        Running<SsoDesktopResult> flow;
        auto task = flow.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "a@b.test", "os"));
        ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }));
        visit(back(c.query));
        ASSERT_TRUE(flow.finish());
        EXPECT_EQ(flow.failure, c.failure) << c.query.toStdString();
        // A failed flow has no result, so it may be read only here.
        if (c.failure.isEmpty()) {
            EXPECT_EQ(flow.result->challenge, c.challenge);
            EXPECT_EQ(flow.result->token, c.token);
        }
    }
}

TEST_F(SsoFixture, RefusalsBeforeTheBrowser)
{
    // The address is checked before anything is sent, which is why the responder must have seen no
    // request.
    Running<SsoDesktopResult> invalid;
    auto task1 = invalid.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "no-at-sign", "os"));
    ASSERT_TRUE(invalid.finish());
    EXPECT_EQ(invalid.failure, "Exception: Valid email is required.");
    EXPECT_TRUE(cloud.requests.isEmpty());

    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, R"({"available":false})"}; };
    Running<SsoDesktopResult> unknown;
    auto task2 = unknown.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "a@b.test", "os"));
    ASSERT_TRUE(unknown.finish());
    EXPECT_EQ(unknown.failure, "Exception: No SSO provider is configured for this email domain.");

    // Discovery succeeds, but the login page offered is a local file. The launcher would accept
    // it, so its empty list shows that the service itself turned the address down.
    cloud.handler = [](const HttpResponder::Request &request) {
        return HttpResponder::Answer{200, request.target.contains("discover") ? R"({"available":true})"
                                                                               : R"({"url":"file:///etc/passwd"})"};
    };
    Running<SsoDesktopResult> local;
    auto task3 = local.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "a@b.test", "os"));
    ASSERT_TRUE(local.finish());
    EXPECT_EQ(local.failure, "Exception: Could not open SSO sign-in page.");
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(SsoFixture, CancelAndTimeOut)
{
    Running<SsoDesktopResult> flow;
    auto task = flow.run<SsoDesktopCancelled>(sso.signIn(api, "dev-1", "a@b.test", "os"));
    ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }));
    // Cancelled once the page is open, while the flow waits for its callback. The outcome is the
    // cancelled flag, not a failure text.
    sso.cancel();
    ASSERT_TRUE(flow.finish());
    EXPECT_TRUE(flow.cancelled);

    // A service of its own with a limit of 200 ms; nobody visits its address, so the flow ends by
    // timing out.
    SsoDesktopService quick(launcher, nullptr, 200);
    Running<SsoDesktopResult> slow;
    auto task2 = slow.run<SsoDesktopCancelled>(quick.signIn(api, "dev-1", "a@b.test", "os"));
    ASSERT_TRUE(slow.finish());
    EXPECT_EQ(slow.failure, "Exception: SSO sign-in timed out.");
}
