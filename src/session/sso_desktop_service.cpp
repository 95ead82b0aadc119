/*
 * Signs a user in by their email's company provider, with the browser doing the visible part.
 * signIn opens the loopback listener, asks the cloud whether the email has a provider, has it
 * start the exchange, opens the returned address and waits for the callback, whose query yields an
 * error, a challenge or a token. The listener comes before the requests because its address goes
 * into the start request, and because a cancel during them shows up as a finished or vanished
 * listener.
 */
#include "session/sso_desktop_service.h"

#include "core/failure_kind.h"
#include "cloud/api_service.h"
#include "cloud/url_launcher.h"

#include <QUrl>

namespace {

// The provider's name in the sign-in sentences.
const QString kSso = QStringLiteral("SSO");
const LoopbackCallbackListener::Page kSsoPage{QStringLiteral("Tarvex SSO"), QStringLiteral("SSO sign-in received"),
                                           QStringLiteral("SSO sign-in failed")};

// A missing key gives an empty text, so callers test with isEmpty. Percent escapes are resolved,
// so "%20" comes back as a space.
QString queryValue(const QUrlQuery &query, const QString &key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// The time limit covers the wait for the browser, not the requests before it.
SsoDesktopService::SsoDesktopService(UrlLauncher &launcher, QObject *parent, int timeoutMs)
    : BrowserSignInService(parent), _launcher(launcher), _timeoutMs(timeoutMs)
{
}

// The texts are taken by value so that they live on in the coroutine across each co_await; api is
// a reference and has to outlive the task.
QCoro::Task<SsoDesktopResult> SsoDesktopService::signIn(ApiService &api, QString deviceId, QString email,
                                                        QString osVersion)
{
    // Comes before the email check, so even a rejected email ends the flow that was running.
    cancel();
    email = email.trimmed().toLower();
    if (email.isEmpty() || !email.contains(QLatin1Char('@')))
        throw SignInFlowError(FailureKind::SignInEmailRequired, QStringLiteral("Valid email is required."));

    const QString state = LoopbackCallbackListener::randomUrlSafe(32);
    const QPointer<LoopbackCallbackListener> listener = startListener(state, kSsoPage);
    // The state rides in the redirect address, so only the browser this flow sent
    // out can complete it.
    QUrl redirect(listener->redirectUri());
    redirect.setQuery(QUrlQuery{{QStringLiteral("state"), state}});
    const QString redirectUri = redirect.toString(QUrl::FullyEncoded);
    try {
        const QString encodedEmail = QString::fromLatin1(QUrl::toPercentEncoding(email));
        const QJsonObject discovery = co_await api.get(QStringLiteral("/auth/sso/discover?email=") + encodedEmail);
        // Only a JSON true counts; a missing key, 1 or "true" means no provider.
        if (discovery.value(QStringLiteral("available")) != QJsonValue(true))
            throw SignInFlowError(FailureKind::SsoNoProvider, QStringLiteral("No SSO provider is configured for this email domain."));

        const QJsonObject start{{QStringLiteral("email"), email},
                                {QStringLiteral("deviceId"), deviceId},
                                {QStringLiteral("platform"), QStringLiteral("linux")},
                                {QStringLiteral("appVersion"), QString::fromLatin1(kAppVersion)},
                                {QStringLiteral("osVersion"), osVersion},
                                {QStringLiteral("redirectUri"), redirectUri}};
        const QJsonObject started = co_await api.post(QStringLiteral("/auth/sso/start"), start);
        const QJsonValue url = started.value(QStringLiteral("url"));
        if (!url.isString() || url.toString().isEmpty())
            throw SignInFlowError(FailureKind::SsoNoSignInAddress, QStringLiteral("SSO provider did not return a sign-in URL."));
        // The flow may have been cancelled or replaced during the requests; the browser must not
        // open for it then.
        if (!listener || listener->isFinished())
            throw SsoDesktopCancelled();
        if (!_launcher.openWebAddress(QUrl(url.toString())))
            throw SignInFlowError(FailureKind::SignInPageNotOpened, QStringLiteral("Could not open SSO sign-in page."), {kSso});

        const auto outcome = co_await listener->wait(_timeoutMs);
        if (outcome == LoopbackCallbackListener::Outcome::TimedOut)
            throw SignInFlowError(FailureKind::SignInTimedOut, QStringLiteral("SSO sign-in timed out."), {kSso});
        // The listener can also be destroyed while the wait is suspended, so the pointer is tested
        // again before it is used.
        if (outcome == LoopbackCallbackListener::Outcome::Closed || !listener)
            throw SsoDesktopCancelled();
        // Copied, because accepted() refers into the listener that the next line gives up.
        const QUrlQuery query = *listener->accepted();
        endListener(listener);

        const QString error = queryValue(query, QStringLiteral("error"));
        if (!error.isEmpty()) {
            // An error code such as "access_denied" becomes "access denied".
            const QString words = QString(error).replace(QLatin1Char('_'), QLatin1Char(' '));
            throw SignInFlowError(FailureKind::SsoSignInFailed, words, {}, words);
        }
        // The first name wins whenever it is present. An empty challenge falls through to the
        // token.
        const QString challenge = query.hasQueryItem(QStringLiteral("sso_challenge"))
            ? queryValue(query, QStringLiteral("sso_challenge"))
            : queryValue(query, QStringLiteral("loginChallenge"));
        if (!challenge.isEmpty())
            co_return SsoDesktopResult{std::nullopt, challenge};
        const QString token = queryValue(query, QStringLiteral("sso_token"));
        if (token.isEmpty())
            throw SignInFlowError(FailureKind::SignInNoLoginToken, QStringLiteral("SSO sign-in did not return a login token."));
        co_return SsoDesktopResult{token, std::nullopt};
    } catch (...) {
        // Each failure after the listener was bound passes here, so the port does not stay open.
        endListener(listener);
        throw;
    }
}
