#pragma once

#include "core/errors.h"
#include "core/notifier.h"
#include "core/task_scope.h"
#include "session/user.h"
#include "settings/navigation.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;
class GoogleDesktopOAuthService;
class NetworkDeviceIdService;
class SettingsNotifier;
class SsoDesktopService;
class StorageService;
class VaultNotifier;
class WebSocketService;
struct SessionHooks;

using OptionalTextNotifier = ValueNotifier<std::optional<QString>>;

struct AuthState {
    std::optional<QString> token;
    std::optional<User> user;
    bool loading = true;
    std::optional<QString> error;
    // Set when the stored session could not be checked because the cloud did not
    // answer: the token stays stored, and checkAuth may be run again to retry.
    std::optional<QString> restoreError;

    bool operator==(const AuthState &) const = default;
};

// A sign-in that needs the second factor; the login screen asks for the code.
class TwoFactorRequired : public AppError {
public:
    explicit TwoFactorRequired(QString loginChallenge)
        : AppError(QStringLiteral("Two-factor authentication required")), _challenge(std::move(loginChallenge)) {}
    const QString &loginChallenge() const { return _challenge; }

private:
    QString _challenge;
};

struct SsoConversionStatus {
    bool eligible = false;
    std::optional<QString> companyName;

    static SsoConversionStatus fromJson(const QJsonObject &json);
};

// The one holder of the signed-in account.
class AuthNotifier : public StateNotifier<AuthState> {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        StorageService &storage;
        SettingsNotifier &settings;
        VaultNotifier &vault;
        WebSocketService &webSocket;
        NetworkDeviceIdService &deviceId;
        SidebarViewNotifier &sidebarView;
        SettingsSectionNotifier &settingsSection;
        OptionalTextNotifier &workspaceAccountId;
        SessionHooks &hooks;
        ErrorSink &errors;
    };
    static constexpr auto kPlatform = "linux";

    explicit AuthNotifier(Dependencies dependencies, QObject *parent = nullptr);

    // Restores the stored session. Only a failure to read the stored token reaches
    // the caller.
    QCoro::Task<> checkAuth();
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> verifyTwoFactorLogin(QString loginChallenge, QString code);
    QCoro::Task<> verifyTwoFactorRecovery(QString loginChallenge, QString recoveryCode);
    QCoro::Task<> requestRegistrationCode(QString name, QString email, QString password);
    QCoro::Task<> registerAccount(QString name, QString email, QString password, QString verificationCode);
    QCoro::Task<> forgotPassword(QString email);
    QCoro::Task<QString> verifyPasswordResetCode(QString email, QString code);
    QCoro::Task<> resetPasswordWithToken(QString resetToken, QString password);
    QCoro::Task<> loginWithGoogle(QString clientId, GoogleDesktopOAuthService &google);
    QCoro::Task<> loginWithSso(QString email, SsoDesktopService &sso);
    QCoro::Task<SsoConversionStatus> ssoConversionStatus();
    QCoro::Task<> convertToCompanyWorker();
    void applyUserUpdate(const QJsonObject &json);
    void clearError();
    // Sign-outs run one at a time: a second one asked for while one runs (the logout
    // button, a REST refusal and the event socket all reporting a revocation) waits
    // for the running one instead of ending the session again.
    QCoro::Task<> logout();
    // Ends the session of a revoked device. The REST client and the event socket both
    // lead here; a report after the session has ended changes nothing.
    QCoro::Task<> handleDeviceRevoked();
    QCoro::Task<> resetVault();

    static QString workspaceAccountIdOf(const User &user);

signals:
    // The running sign-out has ended, well or not.
    void signOutEnded();

private:
    enum class SignOut { ByUser, Revoked };
    QCoro::Task<> signOut(SignOut kind);
    QCoro::Task<> endSessionByUser();
    QCoro::Task<> endRevokedSession();
    QCoro::Task<> signIn(QString path, QJsonObject body, QString operation, QVariantMap context, bool checkChallenge);
    QCoro::Task<> completeLogin(QJsonObject reply);
    QCoro::Task<> endChildProcesses();
    void closeTabs();
    void refreshNetwork();
    void refreshMachines();
    void publishUser(std::optional<QString> token, User user);
    void publishSignedOut(std::optional<QString> error = std::nullopt, std::optional<QString> restoreError = std::nullopt);
    void setError(const std::exception &failure, bool keepLoading = false);
    static bool isTwoFactorChallenge(const QJsonObject &reply);

    Dependencies _d;
    bool _signingOut = false;
    TaskScope _tasks;
};
