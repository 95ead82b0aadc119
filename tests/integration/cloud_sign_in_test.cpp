#include "cloud_test.h"
#include "totp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

namespace {

class CloudSignInTest : public CloudTest {
protected:
    // Approves the stand-in Google consent page for the address and exchanges the code as the app does.
    QCoro::Task<QJsonObject> googleSignIn(ApiService &api, const QString &email)
    {
        const QString verifier = QStringLiteral("w").repeated(64);
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString redirect = QStringLiteral("http://127.0.0.1:45680/callback");
        QUrl approve(cloud.origin() + "/o/oauth2/v2/auth/approve");
        approve.setQuery(QUrlQuery{{"client_id", "tarvex-local-desktop"}, {"redirect_uri", redirect},
                                   {"response_type", "code"},             {"state", "s"},
                                   {"code_challenge", challenge},         {"code_challenge_method", "S256"},
                                   {"email", email},                      {"decision", "allow"}});
        const RawReply consent = rawGet(approve);
        EXPECT_EQ(consent.status, 302) << consent.body.toStdString();
        const QString code = QUrlQuery(QUrl::fromEncoded(consent.location)).queryItemValue("code", QUrl::FullyDecoded);
        return api.post("/auth/google", QJsonObject{{"code", code},
                                                    {"redirectUri", redirect},
                                                    {"codeVerifier", verifier},
                                                    {"deviceId", "device-g"}});
    }

    // Starts the company SSO flow for the address and approves it on the stand-in page; the
    // loopback callback's address.
    QByteArray ssoSignIn(ApiService &api, const QString &email)
    {
        const QJsonObject started = runTask(api.post(
            "/auth/sso/start", QJsonObject{{"email", email}, {"redirectUri", "http://127.0.0.1:45681/callback"}, {"deviceId", "device-s"}}));
        QUrlQuery query(QUrl(started.value("url").toString()));
        query.removeQueryItem("decision");
        query.addQueryItem("decision", "allow");
        QUrl approve(cloud.origin() + "/sso/authorize/approve");
        approve.setQuery(query);
        return rawGet(approve).location;
    }
};

QString currentTotp(const QString &base32Secret)
{
    return totp::code(totp::fromBase32(base32Secret), QDateTime::currentSecsSinceEpoch() / totp::kStepSeconds);
}

QString challengeOf(ApiService &api, const QString &email, const QString &password, const QString &deviceId)
{
    const QJsonObject reply = runTask(api.post(
        "/auth/login", QJsonObject{{"email", email}, {"password", password}, {"deviceId", deviceId}, {"platform", "linux"}}));
    EXPECT_EQ(reply.value("requiresTwoFactor"), QJsonValue(true));
    EXPECT_FALSE(reply.contains("token"));
    return reply.value("loginChallenge").toString();
}

QString queryValue(const QByteArray &location, const QString &key)
{
    return QUrlQuery(QUrl::fromEncoded(location)).queryItemValue(key, QUrl::FullyDecoded);
}

TEST_F(CloudSignInTest, TwoFactorSignInTakesTotpCodesOnceAndRecoveryCodesOnce)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "tina@example.com");
    api.setToken(std::nullopt);
    const QJsonObject setup = cloud.admin("/two-factor", {{"email", "tina@example.com"}});
    const QString secret = setup.value("secret").toString();
    const QString recovery = setup.value("recoveryCodes").toArray().at(0).toString();

    QString challenge = challengeOf(api, "tina@example.com", kPassword, "device-1");
    const QString code = currentTotp(secret);
    const QString wrong = QString::number((code.toInt() + 1) % 1000000).rightJustified(6, '0');
    QString message;
    EXPECT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", wrong}}), &message), 400);
    EXPECT_EQ(message, "Invalid two-factor code.");

    const QJsonObject signedIn = runTask(api.post(
        "/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", code}, {"deviceId", "device-1"}, {"platform", "linux"}}));
    EXPECT_EQ(signedIn.value("user").toObject().value("two_factor_enabled"), QJsonValue(true));
    api.setToken(signedIn.value("token").toString());
    EXPECT_EQ(runTask(api.get("/auth/me")).value("email").toString(), "tina@example.com");
    api.setToken(std::nullopt);

    // The challenge is spent, and the same code does not open a second sign-in.
    EXPECT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", code}})), 401);
    challenge = challengeOf(api, "tina@example.com", kPassword, "device-1");
    EXPECT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", code}})), 400);

    // Recovery codes are taken without case or hyphens, once each.
    const QString typed = recovery.toLower().remove('-');
    const QJsonObject recovered = runTask(
        api.post("/auth/2fa/recovery", QJsonObject{{"loginChallenge", challenge}, {"recoveryCode", typed}}));
    EXPECT_FALSE(recovered.value("token").toString().isEmpty());
    challenge = challengeOf(api, "tina@example.com", kPassword, "device-1");
    EXPECT_EQ(refusal(api.post("/auth/2fa/recovery", QJsonObject{{"loginChallenge", challenge}, {"recoveryCode", recovery}}),
                      &message),
              400);
    EXPECT_EQ(message, "Invalid recovery code.");

    // Five wrong answers use a challenge up.
    for (int i = 0; i < 5; ++i)
        refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", "000000"}}));
    EXPECT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge}, {"code", currentTotp(secret)}})),
              401);
}

TEST_F(CloudSignInTest, PasswordResetWithMailedCodeEndsOldSessions)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "rita@example.com");
    ApiService anonymous(cloud.apiUrl(), nullptr, kWaitMs);

    // Unknown addresses get the same answer and no mail.
    runTask(anonymous.post("/auth/forgot-password", QJsonObject{{"email", "nobody@example.com"}}));
    runTask(anonymous.post("/auth/forgot-password", QJsonObject{{"email", "rita@example.com"}}));
    const QString code = cloud.waitForMailedCode("rita@example.com", "password reset code");
    EXPECT_FALSE(cloud.output().contains("nobody@example.com"));

    const QString wrong = code == "111111" ? "222222" : "111111";
    QString message;
    EXPECT_EQ(refusal(anonymous.post("/auth/reset-password/verify-code",
                                     QJsonObject{{"email", "rita@example.com"}, {"code", wrong}}),
                      &message),
              400);
    EXPECT_EQ(message, "Invalid or expired reset code.");
    const QString resetToken = runTask(anonymous.post("/auth/reset-password/verify-code",
                                                      QJsonObject{{"email", "rita@example.com"}, {"code", code}}))
                                   .value("resetToken")
                                   .toString();
    ASSERT_FALSE(resetToken.isEmpty());
    EXPECT_EQ(refusal(anonymous.post("/auth/reset-password", QJsonObject{{"token", resetToken}, {"password", "12345"}})),
              400);
    runTask(anonymous.post("/auth/reset-password", QJsonObject{{"token", resetToken}, {"password", "new secret"}}));
    EXPECT_EQ(refusal(anonymous.post("/auth/reset-password", QJsonObject{{"token", resetToken}, {"password", "again!"}})),
              400);

    EXPECT_EQ(refusal(api.get("/auth/me")), 401) << "sessions end with the old password";
    EXPECT_EQ(refusal(anonymous.post("/auth/login", QJsonObject{{"email", "rita@example.com"}, {"password", kPassword}, {"deviceId", "device-1"}})),
              401);
    EXPECT_FALSE(runTask(anonymous.post("/auth/login", QJsonObject{{"email", "rita@example.com"}, {"password", "new secret"}, {"deviceId", "device-1"}}))
                     .value("token")
                     .toString()
                     .isEmpty());
}

TEST_F(CloudSignInTest, VaultIsStoredOnceAsSentInTheFormsTheAppReads)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "val@example.com");
    const auto base64 = [](int size, char fill) { return QString::fromLatin1(QByteArray(size, fill).toBase64()); };
    const QJsonObject vault{{"public_key", base64(32, 'p')},
                            {"encrypted_private_key", base64(48, 'e')},
                            {"private_key_salt", base64(16, 's')},
                            {"private_key_nonce", base64(24, 'n')}};

    // The forms the app reads: padded Base64 in either alphabet, nothing looser.
    const QString salt = QString::fromLatin1(QByteArray(16, '\xfb').toBase64());
    const struct {
        QString salt;
        bool accepted;
    } forms[] = {
        {salt, true},
        {QString(salt).replace('+', '-').replace('/', '_'), true},
        {QString(salt).remove('='), false},
        {salt.left(12) + "\n" + salt.mid(12), false},
        {" " + salt, false},
        {QString(salt).replace(21, 1, "8"), false}, // bits beyond the last byte
        {base64(15, 's'), false},
        {base64(17, 's'), false},
        {QStringLiteral("\u00fb").repeated(24), false},
    };
    for (const auto &form : forms) {
        QJsonObject candidate = vault;
        candidate["private_key_salt"] = form.salt;
        QString message;
        const qint64 status = refusal(api.put("/auth/vault", candidate), &message);
        EXPECT_EQ(status, form.accepted ? 0 : 400) << form.salt.toStdString();
        if (!form.accepted) {
            EXPECT_EQ(message, "Field \"private_key_salt\" is not a valid vault value.");
        }
        if (status == 0)
            runTask(api.post("/auth/vault/reset"));
    }

    const QJsonObject stored = runTask(api.put("/auth/vault", vault));
    EXPECT_EQ(stored.value("vault_setup"), QJsonValue(true));
    const QJsonObject me = runTask(api.get("/auth/me"));
    for (auto it = vault.begin(); it != vault.end(); ++it)
        EXPECT_EQ(me.value(it.key()), it.value()) << it.key().toStdString();

    // A vault is never replaced in place: only the reset drops it.
    QJsonObject other = vault;
    other["public_key"] = base64(32, 'q');
    QString message;
    EXPECT_EQ(refusal(api.put("/auth/vault", other), &message), 409);
    EXPECT_EQ(message, "This account already has a vault. Reset the vault to create a new one.");
    EXPECT_EQ(runTask(api.get("/auth/me")).value("public_key"), vault.value("public_key"));

    const QJsonObject reset = runTask(api.post("/auth/vault/reset"));
    EXPECT_EQ(reset.value("vault_setup"), QJsonValue(false));
    EXPECT_FALSE(reset.contains("public_key"));
    EXPECT_EQ(reset.value("email").toString(), "val@example.com");
    EXPECT_EQ(runTask(api.put("/auth/vault", other)).value("public_key"), other.value("public_key"));
}

TEST_F(CloudSignInTest, GoogleConsentRedirectsToTheLoopbackAndTheCodeNeedsItsVerifier)
{
    const QString verifier = QStringLiteral("v").repeated(86);
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString redirect = QStringLiteral("http://127.0.0.1:45678/callback");
    const QString clientId = runTask(ApiService(cloud.apiUrl()).get("/auth/providers"))
                                 .value("google").toObject().value("desktopClientId").toString();
    QUrlQuery query{{"client_id", clientId},     {"redirect_uri", redirect},        {"response_type", "code"},
                    {"state", "state-123"},      {"code_challenge", challenge},     {"code_challenge_method", "S256"},
                    {"scope", "openid email profile"}};
    QUrl consent(cloud.origin() + "/o/oauth2/v2/auth");
    consent.setQuery(query);
    const RawReply page = rawGet(consent);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("/o/oauth2/v2/auth/approve"));

    query.addQueryItem("email", "gina@example.com");
    query.addQueryItem("decision", "allow");
    QUrl approve(cloud.origin() + "/o/oauth2/v2/auth/approve");
    approve.setQuery(query);
    const RawReply redirected = rawGet(approve);
    ASSERT_EQ(redirected.status, 302);
    EXPECT_TRUE(redirected.location.startsWith(redirect.toUtf8() + "?"));
    EXPECT_EQ(queryValue(redirected.location, "state"), "state-123");
    const QString code = queryValue(redirected.location, "code");

    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    EXPECT_EQ(refusal(api.post("/auth/google", QJsonObject{{"code", code},
                                                           {"redirectUri", redirect},
                                                           {"codeVerifier", "x"},
                                                           {"deviceId", "device-g"}})),
              400);
    // A refused exchange spends the code: the request has to start again.
    const QString second = queryValue(rawGet(approve).location, "code");
    const QJsonObject signedIn = runTask(api.post(
        "/auth/google",
        QJsonObject{{"code", second}, {"redirectUri", redirect}, {"codeVerifier", verifier}, {"deviceId", "device-g"}}));
    EXPECT_EQ(signedIn.value("user").toObject().value("auth_provider").toString(), "google");
    EXPECT_EQ(refusal(api.post("/auth/google", QJsonObject{{"code", second},
                                                           {"redirectUri", redirect},
                                                           {"codeVerifier", verifier},
                                                           {"deviceId", "device-g"}})),
              400);

    // A browser sends the form's blanks as "+", and a plus sign as "%2B".
    QUrlQuery typed = query;
    typed.removeQueryItem("email");
    QUrl john(cloud.origin() + "/o/oauth2/v2/auth/approve?" + typed.toString(QUrl::FullyEncoded)
              + "&email=john%2Bwork@example.com&name=John+Smith");
    const QJsonObject named = runTask(api.post("/auth/google", QJsonObject{{"code", queryValue(rawGet(john).location, "code")},
                                                                           {"redirectUri", redirect},
                                                                           {"codeVerifier", verifier},
                                                                           {"deviceId", "device-g"}}));
    EXPECT_EQ(named.value("user").toObject().value("name").toString(), "John Smith");
    EXPECT_EQ(named.value("user").toObject().value("email").toString(), "john+work@example.com");

    // Never a redirect to anything but a loopback callback.
    query.removeQueryItem("redirect_uri");
    query.addQueryItem("redirect_uri", "https://evil.example.com/callback");
    approve.setQuery(query);
    EXPECT_EQ(rawGet(approve).status, 400);
}

TEST_F(CloudSignInTest, StandInsSignInOnlyTheirOwnKindOfAccount)
{
    cloud.admin("/sso-domains", {{"domain", "acme.test"}, {"name", "Acme"}});
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "pia@example.com");
    signUp(api, "pat@acme.test");
    api.setToken(std::nullopt);
    const QString ssoToken = queryValue(ssoSignIn(api, "sue@acme.test"), "sso_token");
    ASSERT_FALSE(ssoToken.isEmpty());
    ASSERT_FALSE(runTask(googleSignIn(api, "gus@example.com")).value("token").toString().isEmpty());

    // Neither the Google stand-in nor the SSO stand-in takes over an account of another kind.
    for (const char *email : {"pia@example.com", "pat@acme.test", "sue@acme.test"}) {
        QString message;
        EXPECT_EQ(refusal(googleSignIn(api, email), &message), 409) << email;
        EXPECT_TRUE(message.contains("does not sign in with Google")) << message.toStdString();
    }
    EXPECT_EQ(refusal(api.post("/auth/sso/start", QJsonObject{{"email", "pat@acme.test"},
                                                              {"redirectUri", "http://127.0.0.1:45681/callback"}})),
              409);
    cloud.admin("/sso-domains", {{"domain", "example.com"}, {"name", "Example"}});
    EXPECT_EQ(refusal(api.post("/auth/sso/start", QJsonObject{{"email", "gus@example.com"},
                                                              {"redirectUri", "http://127.0.0.1:45681/callback"}})),
              409);

    // The password account is still one, and signs in with its password only.
    const QJsonObject pia = runTask(api.post("/auth/login", QJsonObject{{"email", "pia@example.com"}, {"password", kPassword}, {"deviceId", "device-1"}}));
    EXPECT_EQ(pia.value("user").toObject().value("auth_provider").toString(), "email");

    // Moving to company SSO is the account's own signed-in choice; then the SSO page signs it in.
    const QJsonObject pat = runTask(api.post("/auth/login", QJsonObject{{"email", "pat@acme.test"}, {"password", kPassword}, {"deviceId", "device-1"}}));
    api.setToken(pat.value("token").toString());
    runTask(api.post("/auth/sso/convert-to-worker", QJsonObject{{"confirm", true}}));
    EXPECT_EQ(runTask(api.get("/auth/me")).value("auth_provider").toString(), "sso");
    api.setToken(std::nullopt);
    api.setToken(queryValue(ssoSignIn(api, "pat@acme.test"), "sso_token"));
    EXPECT_EQ(runTask(api.get("/auth/me")).value("email").toString(), "pat@acme.test");
}

TEST_F(CloudSignInTest, CompanySsoSignsInThroughTheStandInPageAndConvertsPersonalAccounts)
{
    cloud.admin("/sso-domains", {{"domain", "acme.test"}, {"name", "Acme"}});
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    EXPECT_EQ(runTask(api.get("/auth/sso/discover?email=sam%40acme.test")).value("available"), QJsonValue(true));
    EXPECT_EQ(runTask(api.get("/auth/sso/discover?email=sam%40other.test")).value("available"), QJsonValue(false));

    const QString redirect = QStringLiteral("http://127.0.0.1:45679/callback");
    const QJsonObject started = runTask(api.post("/auth/sso/start", QJsonObject{{"email", "sam@acme.test"},
                                                                                {"deviceId", "device-s"},
                                                                                {"platform", "linux"},
                                                                                {"redirectUri", redirect},
                                                                                {"state", "flow-state"}}));
    const QUrl page(started.value("url").toString());
    EXPECT_EQ(rawGet(page).status, 200);
    QUrl approve(cloud.origin() + "/sso/authorize/approve");
    QUrlQuery approveQuery(page);
    approveQuery.removeQueryItem("decision");
    approveQuery.addQueryItem("decision", "allow");
    approve.setQuery(approveQuery);
    const RawReply callback = rawGet(approve);
    ASSERT_EQ(callback.status, 302);
    EXPECT_EQ(queryValue(callback.location, "state"), "flow-state");
    api.setToken(queryValue(callback.location, "sso_token"));
    const QJsonObject me = runTask(api.get("/auth/me"));
    EXPECT_EQ(me.value("user_category").toString(), "company_worker");
    EXPECT_EQ(rawGet(approve).status, 400) << "a flow ends once";

    // A personal account of the domain must confirm the move first.
    ApiService personal(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(personal, "pat@acme.test");
    QString message;
    EXPECT_EQ(refusal(personal.post("/auth/sso/start", QJsonObject{{"email", "pat@acme.test"}, {"redirectUri", redirect}, {"deviceId", "device-s"}}),
                      &message),
              409);
    EXPECT_TRUE(message.contains("sso_conversion_required"));
    const QJsonObject status = runTask(personal.get("/auth/sso/conversion-status"));
    EXPECT_EQ(status.value("eligible"), QJsonValue(true));
    EXPECT_EQ(status.value("company").toObject().value("name").toString(), "Acme");
    EXPECT_EQ(refusal(personal.post("/auth/sso/convert-to-worker", QJsonObject{{"confirm", false}})), 400);
    runTask(personal.post("/auth/sso/convert-to-worker", QJsonObject{{"confirm", true}}));
    EXPECT_EQ(runTask(personal.get("/auth/sso/conversion-status")).value("alreadyWorker"), QJsonValue(true));
    EXPECT_EQ(runTask(personal.get("/auth/me")).value("user_category").toString(), "company_worker");
}

TEST_F(CloudSignInTest, WebPortalAddressSignsTheBrowserInOnce)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "wes@example.com");
    const QUrl url(runTask(api.post("/auth/web-settings-token",
                                    QJsonObject{{"target", "nonsense"}, {"section", "ai-agent"}}))
                       .value("url")
                       .toString());
    EXPECT_EQ(url.path(), "/web/settings");
    EXPECT_EQ(QUrlQuery(url).queryItemValue("section"), "ai-agent");
    EXPECT_TRUE(rawGet(url).body.contains("Signed in as wes@example.com."));
    EXPECT_FALSE(rawGet(url).body.contains("Signed in as")) << "the token is single-use";
}

} // namespace
