#pragma once

#include "session/loopback_callback_listener.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class UrlLauncher;

// A login token, or a two-factor challenge when the account asks for a second factor.
struct SsoDesktopResult {
    std::optional<QString> token;
    std::optional<QString> challenge;
};

class SsoDesktopCancelled : public AppError {
public:
    SsoDesktopCancelled() : AppError(QStringLiteral("SSO sign-in cancelled.")) {}
};

// Company single sign-on through the system browser: the cloud runs the exchange with
// the identity provider and sends the browser back to a loopback address that carries
// this flow's random state.
class SsoDesktopService : public BrowserSignInService {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 300000;
    static constexpr auto kAppVersion = "tarvex-desktop";

    explicit SsoDesktopService(UrlLauncher &launcher, QObject *parent = nullptr, int timeoutMs = kTimeoutMs);

    QCoro::Task<SsoDesktopResult> signIn(ApiService &api, QString deviceId, QString email, QString osVersion);

private:
    UrlLauncher &_launcher;
    int _timeoutMs;
};
