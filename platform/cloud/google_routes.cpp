/*
 * Runs an authorization code sign-in with PKCE. consentPage checks the app's request and shows a
 * form; approve gets the form back, checks it again and redirects to the app with a code whose
 * token holds the address, name, redirect address and challenge. The app posts that code to
 * "/auth/google" with its verifier, which is matched against the token before an account is found
 * or created and signed in. context is captured by reference, so it must outlive the routes.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "stand_in_pages.h"
#include "two_factor.h"

#include <QCryptographicHash>
#include <QUrlQuery>

namespace {

const QString kCodePurpose = QStringLiteral("google-code");
constexpr int kCodeSeconds = 5 * 60;
const QString kGoogleTitle = QStringLiteral("Google sign-in (local stand-in)");

struct ConsentRequest {
    QUrl redirectUri;
    QString state;
    QString codeChallenge;
};

// The authorization request as the desktop app sends it; a bad one gets a page, never a redirect.
ConsentRequest readConsentRequest(CloudContext &context, const QUrlQuery &query)
{
    const auto value = [&](const char *key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    ConsentRequest request{QUrl(value("redirect_uri")), value("state"), value("code_challenge")};
    // S256 is required because verifierMatches knows no other method, and an empty challenge is
    // refused because no verifier could match it later.
    if (value("client_id") != context.options.googleDesktopClientId || value("response_type") != QLatin1String("code")
        || value("code_challenge_method") != QLatin1String("S256") || request.codeChallenge.isEmpty()
        || !isLoopbackCallback(request.redirectUri))
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("invalid_request"));
    return request;
}

QHttpServerResponse consentPage(CloudContext &context, const QHttpServerRequest &request)
{
    const ConsentRequest consent = readConsentRequest(context, request.query());
    QString hidden;
    // Submitting a GET form replaces the query of its action address, so the whole request must
    // travel as hidden fields to reach approve. Escaping keeps a quote in a value from ending the
    // attribute, and giving both values to one arg call keeps a "%2" in a key from being filled
    // in.
    for (const auto &[key, value] : request.query().queryItems(QUrl::FullyDecoded))
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(key.toHtmlEscaped(), value.toHtmlEscaped());
    const QString form = QStringLiteral("<form method=\"get\" action=\"/o/oauth2/v2/auth/approve\">%1"
                                        "<label>Email<input name=\"email\" type=\"email\" required></label>"
                                        "<label>Name<input name=\"name\"></label>"
                                        "<button name=\"decision\" value=\"allow\">Continue</button>"
                                        "<button name=\"decision\" value=\"deny\">Cancel</button></form>")
                             .arg(hidden);
    return htmlReply(standInPage(kGoogleTitle, QStringLiteral("Choose an account"),
                                 QStringLiteral("This local stand-in of Google signs in any address that is not taken by a password or SSO account."), form));
}

QHttpServerResponse approve(CloudContext &context, const QHttpServerRequest &request)
{
    // A browser writes a space in a form as "+", which QUrlQuery leaves as it is, so the still
    // encoded query goes through formFields.
    const QUrlQuery query = formFields(request.url().query(QUrl::FullyEncoded).toUtf8());
    // The hidden fields come back from the browser and may have changed, so nothing is issued or
    // redirected before they pass the same check.
    const ConsentRequest consent = readConsentRequest(context, query);
    // Anything but "allow", a missing decision included, counts as a refusal.
    if (query.queryItemValue(QStringLiteral("decision")) != QLatin1String("allow"))
        return redirectReply(callbackWith(consent.redirectUri, {{QStringLiteral("error"), QStringLiteral("access_denied")},
                                                                {QStringLiteral("state"), consent.state}}));
    const QString email = requiredEmail({{QStringLiteral("email"), query.queryItemValue(QStringLiteral("email"),
                                                                                        QUrl::FullyDecoded)}});
    // No account is looked up yet; the data carries what "/auth/google" needs later: the address
    // and name for the account, and the redirect address and challenge for its checks.
    const QString code = context.tokens.issue(
        kCodePurpose, 0, {},
        {{QStringLiteral("email"), email},
         {QStringLiteral("name"), query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).trimmed()},
         {QStringLiteral("redirectUri"), consent.redirectUri.toString()},
         {QStringLiteral("codeChallenge"), consent.codeChallenge}},
        kCodeSeconds);
    return redirectReply(
        callbackWith(consent.redirectUri, {{QStringLiteral("code"), code}, {QStringLiteral("state"), consent.state}}));
}

// PKCE (S256): the verifier's SHA-256 digest in unpadded base64url must equal the challenge.
bool verifierMatches(const QString &verifier, const QString &challenge)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // A SHA-256 digest is 32 bytes, so the text compared is 43 characters without padding. An
    // empty verifier has a digest too, and is therefore refused by its own test.
    return !verifier.isEmpty()
        && digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) == challenge.toLatin1();
}

} // namespace

// Google sign-in: a stand-in consent page at "/o/oauth2/v2/auth" (the app's Google
// authorization address points here locally) and POST "/auth/google", which takes the code.
void registerGoogleRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;

    context.http.route(QStringLiteral("/o/oauth2/v2/auth"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respondWithPage(kGoogleTitle, [&] { return consentPage(context, request); });
    });
    context.http.route(QStringLiteral("/o/oauth2/v2/auth/approve"), Method::Get,
                       [&context](const QHttpServerRequest &request) {
        return respondWithPage(kGoogleTitle, [&] { return approve(context, request); });
    });

    context.http.route(apiPath("/auth/google"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString deviceId = requiredText(body, QStringLiteral("deviceId")).trimmed();
            // Consumed before the other checks, so a wrong redirect address or verifier costs the
            // code and the sign-in has to start over.
            const auto grant = context.tokens.consume(kCodePurpose, optionalText(body, QStringLiteral("code")));
            // The redirect address is compared as text, in the form QUrl::toString gave it at
            // approval. The three failures share one message, so the reply does not tell which
            // check failed.
            if (!grant || grant->data.value(QStringLiteral("redirectUri")).toString()
                              != optionalText(body, QStringLiteral("redirectUri"))
                || !verifierMatches(optionalText(body, QStringLiteral("codeVerifier")),
                                    grant->data.value(QStringLiteral("codeChallenge")).toString()))
                throw HttpError(HttpStatus::BadRequest,
                                QStringLiteral("Google sign-in failed: the authorization code is invalid or expired."));
            const QString email = grant->data.value(QStringLiteral("email")).toString();
            // The stand-in proves nothing about the address, so it signs in Google accounts only.
            auto userId = context.accounts.userIdByEmail(email);
            // Checked before anything is created or signed in, so a password or SSO account is not
            // opened by typing its address on the page.
            if (userId && context.accounts.authProvider(*userId) != QLatin1String("google"))
                throw HttpError(HttpStatus::Conflict,
                                QStringLiteral("This email belongs to an account that does not sign in with Google. "
                                               "Sign in the way the account was created."),
                                QStringLiteral("AUTH_PROVIDER_MISMATCH"));
            if (!userId) {
                Accounts::NewUser user;
                user.email = email;
                user.name = grant->data.value(QStringLiteral("name")).toString();
                user.authProvider = QStringLiteral("google");
                userId = context.accounts.createUser(user);
            }
            return jsonReply(signInOrChallenge(context, *userId, deviceId,
                                               optionalText(body, QStringLiteral("platform"))));
        });
    });
}
