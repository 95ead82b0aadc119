#pragma once

#include "session/loopback_callback_listener.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class UrlLauncher;

struct GoogleDesktopOAuthResult {
    QString code;
    QString redirectUri;
    QString codeVerifier;
};

class GoogleDesktopOAuthCancelled : public AppError {
public:
    GoogleDesktopOAuthCancelled() : AppError(QStringLiteral("Google sign-in cancelled.")) {}
};

// Google's authorization-code flow for installed apps: PKCE (S256), the system browser
// and a loopback redirect that must carry this flow's state.
class GoogleDesktopOAuthService : public BrowserSignInService {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 180000;

    // authorizationOrigin: scheme and host of the authorization endpoint.
    GoogleDesktopOAuthService(UrlLauncher &launcher, QString authorizationOrigin, QObject *parent = nullptr,
                              int timeoutMs = kTimeoutMs);

    QCoro::Task<GoogleDesktopOAuthResult> signIn(QString clientId);

    static QString codeChallenge(const QString &verifier);
    QUrl authorizationUrl(const QString &clientId, const QString &redirectUri, const QString &state,
                          const QString &challenge) const;

private:
    UrlLauncher &_launcher;
    QString _origin;
    int _timeoutMs;
};
