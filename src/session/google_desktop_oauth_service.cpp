/*
 * Signs a user in through the system browser and returns what a later token exchange needs. signIn
 * makes a fresh state and verifier, starts a loopback listener through the base class, opens the
 * authorization page and suspends until the callback, a timeout or a cancel. Each way out after
 * the listener has started passes through endListener, and failures reach the caller as
 * exceptions.
 */
#include "session/google_desktop_oauth_service.h"

#include "core/failure_kind.h"
#include "cloud/url_launcher.h"

#include <QCryptographicHash>

namespace {

// The provider's name in the sign-in sentences.
const QString kGoogle = QStringLiteral("Google");

const LoopbackCallbackListener::Page kGooglePage{QStringLiteral("Tarvex Google Sign-In"),
                                           QStringLiteral("Google authorization received"),
                                           QStringLiteral("Google sign-in failed")};

} // namespace

GoogleDesktopOAuthService::GoogleDesktopOAuthService(UrlLauncher &launcher, QString authorizationOrigin,
                                                     QObject *parent, int timeoutMs)
    : BrowserSignInService(parent), _launcher(launcher), _origin(std::move(authorizationOrigin)),
      _timeoutMs(timeoutMs)
{
}

// The hash covers the verifier's text, not the random bytes behind it. A 32-byte digest becomes 43
// URL-safe characters once the padding is dropped.
QString GoogleDesktopOAuthService::codeChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl GoogleDesktopOAuthService::authorizationUrl(const QString &clientId, const QString &redirectUri,
                                                 const QString &state, const QString &challenge) const
{
    QUrl url(_origin);
    url.setPath(QStringLiteral("/o/oauth2/v2/auth"));
    QUrlQuery query;
    // Values are encoded before QUrlQuery sees them, so an '&' or '=' inside one cannot split the
    // query: "openid email profile" goes in as "openid%20email%20profile".
    const auto add = [&query](const QString &key, const QString &value) {
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("client_id"), clientId);
    add(QStringLiteral("redirect_uri"), redirectUri);
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    add(QStringLiteral("state"), state);
    add(QStringLiteral("code_challenge"), challenge);
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    add(QStringLiteral("access_type"), QStringLiteral("offline"));
    add(QStringLiteral("prompt"), QStringLiteral("select_account"));
    url.setQuery(query);
    return url;
}

QCoro::Task<GoogleDesktopOAuthResult> GoogleDesktopOAuthService::signIn(QString clientId)
{
    const QString state = LoopbackCallbackListener::randomUrlSafe(32);
    const QString verifier = LoopbackCallbackListener::randomUrlSafe(64);
    // Starting a listener closes the one of an earlier flow. It is already bound here, so
    // redirectUri() has its port; a failure to bind throws before the try block, with nothing to
    // end.
    const QPointer<LoopbackCallbackListener> listener = startListener(state, kGooglePage);
    const QString redirectUri = listener->redirectUri();
    try {
        if (!_launcher.openWebAddress(authorizationUrl(clientId, redirectUri, state, codeChallenge(verifier))))
            throw SignInFlowError(FailureKind::SignInPageNotOpened, QStringLiteral("Could not open Google sign-in page."), {kGoogle});
        const auto outcome = co_await listener->wait(_timeoutMs);
        if (outcome == LoopbackCallbackListener::Outcome::TimedOut)
            throw SignInFlowError(FailureKind::SignInTimedOut, QStringLiteral("Google sign-in timed out."), {kGoogle});
        // The listener can be deleted during the wait, so the pointer is checked before accepted()
        // is read through it.
        if (outcome == LoopbackCallbackListener::Outcome::Closed || !listener)
            throw GoogleDesktopOAuthCancelled();
        const QUrlQuery query = *listener->accepted();
        // A callback with the right state is accepted even when it reports an error, so this comes
        // before the code is looked for.
        if (!query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).isEmpty())
            throw SignInFlowError(FailureKind::GoogleSignInDenied, QStringLiteral("Google sign-in was cancelled or denied."));
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        if (code.isEmpty())
            throw SignInFlowError(FailureKind::GoogleNoAuthorizationCode,
                                  QStringLiteral("Google sign-in did not return an authorization code."));
        // Also deletes a listener that cancel() has closed, since cancel() only lets go of it.
        endListener(listener);
        // The redirect URI and verifier travel with the code because the token exchange must
        // repeat the same URI and prove the challenge.
        co_return GoogleDesktopOAuthResult{code, redirectUri, verifier};
    } catch (...) {
        endListener(listener);
        throw;
    }
}
