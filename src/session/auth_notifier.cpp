/*
 * Keeps the signed-in state and carries out each change of it: restoring a stored session, signing
 * in, signing out and resetting the vault. The sign-in routes end in completeLogin(), which hands
 * the token to the API client, publishes the user, opens the event socket and stores the token.
 * Sign-out goes through signOut(), which lets one run at a time and takes the session apart in a
 * fixed order. Failures of sign-in are both published as state and rethrown, so a screen can show
 * them and the caller can react.
 */
#include "session/auth_notifier.h"

#include "core/failure_kind.h"
#include "core/async.h"
#include "core/session_hooks.h"
#include "settings/settings_notifier.h"
#include "vault/vault_notifier.h"
#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "session/google_desktop_oauth_service.h"
#include "cloud/network_device_id_service.h"
#include "core/error_sink.h"
#include "core/json_read.h"
#include "session/sso_desktop_service.h"
#include "storage/storage_service.h"
#include "cloud/web_socket_service.h"

#include <QSysInfo>
#include <qcoro/qcorosignal.h>

namespace {

const QString kAuth = QStringLiteral("auth");
const QString kRevokedMessage = QStringLiteral("This device has been revoked.");

// Tells an error report whether an address was given without including it; a blank one counts as
// absent.
QVariantMap emailContext(const QString &email)
{
    return {{QStringLiteral("email_present"), !email.trimmed().isEmpty()}};
}

// Only a refusal of the stored token ends the session; no answer keeps it for a retry.
bool refusesSession(const std::exception &failure)
{
    // The cast gives null for other failures, such as a timeout, so these never count as a
    // refusal. A 401 or 403 does, a 500 does not.
    const auto *refusal = dynamic_cast<const ApiException *>(&failure);
    return refusal && (refusal->statusCode() == 401 || refusal->statusCode() == 403);
}

} // namespace

SsoConversionStatus SsoConversionStatus::fromJson(const QJsonObject &json)
{
    SsoConversionStatus status;
    // Compared with a JSON true, so a missing field, the number 1 or the text "true" all mean not
    // eligible.
    status.eligible = json.value(QStringLiteral("eligible")) == QJsonValue(true);
    const QJsonValue company = json.value(QStringLiteral("company"));
    if (!company.isUndefined() && !company.isNull()) {
        if (!company.isObject())
            throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid company."));
        const QJsonValue id = company.toObject().value(QStringLiteral("id"));
        // JSON numbers are read as doubles, so a whole number is recognised by truncation: 42
        // passes, 42.5 and "42" are refused. A missing or null id is accepted.
        if (!id.isUndefined() && !id.isNull() && !(id.isDouble() && id.toDouble() == std::trunc(id.toDouble())))
            throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid company id."));
        status.companyName = json::textOrNone(company.toObject(), QStringLiteral("name"));
    }
    json::textOrNone(json, QStringLiteral("message"));
    return status;
}

AuthNotifier::AuthNotifier(Dependencies dependencies, QObject *parent)
    : StateNotifier<AuthState>(AuthState{}, parent), _d(dependencies)
{
    // Both the API client and the socket can report the same revocation. signOut copes with the
    // second: it waits for a running sign-out, or returns at once when no token is left.
    const auto revoke = [this] { detach(handleDeviceRevoked(), kAuth, QStringLiteral("auth.handleDeviceRevoked")); };
    connect(&_d.api, &ApiService::deviceRevoked, this, revoke);
    connect(&_d.webSocket, &WebSocketService::deviceRevoked, this, revoke);
}

// Picks the first usable identity: the uid, then the numeric id, then the email. Without a uid, id
// 7 gives "user-7", while id 0 falls through to the email.
QString AuthNotifier::workspaceAccountIdOf(const User &user)
{
    if (user.uid && !user.uid->isEmpty())
        return *user.uid;
    if (user.id >= 1)
        return QStringLiteral("user-") + QString::number(user.id);
    return user.email;
}

void AuthNotifier::publishUser(std::optional<QString> token, User user)
{
    // The account id is set before the state, so whoever reacts to the new state reads the id that
    // belongs to it.
    _d.workspaceAccountId.set(workspaceAccountIdOf(user));
    // Publishing a user also ends loading and drops both the ordinary and the restore error.
    setState(AuthState{std::move(token), std::move(user), false, std::nullopt, std::nullopt});
}

void AuthNotifier::publishSignedOut(std::optional<QString> error, std::optional<QString> restoreError)
{
    _d.workspaceAccountId.set(std::nullopt);
    setState(AuthState{std::nullopt, std::nullopt, false, std::move(error), std::move(restoreError)});
}

void AuthNotifier::setError(const std::exception &failure, bool keepLoading)
{
    AuthState next = state();
    next.error = errorMessage(failure);
    // With keepLoading the flag stays as it was, for an operation that didn't raise it itself,
    // such as resetVault.
    if (!keepLoading)
        next.loading = false;
    setState(next);
}

void AuthNotifier::clearError()
{
    AuthState next = state();
    next.error.reset();
    setState(next);
}

// Restores the session from the stored token. The user is fetched from the cloud, so a token alone
// doesn't count as signed in. No token means a plain signed-out state without an error.
QCoro::Task<> AuthNotifier::checkAuth()
{
    const std::optional<QString> token = co_await _d.storage.getToken();
    if (!token) {
        publishSignedOut();
        co_return;
    }
    // The client needs the token before the request below, which is what tests it.
    _d.api.setToken(token);
    bool refused = false;
    QString failureText;
    try {
        const QJsonObject reply = co_await _d.api.get(QStringLiteral("/auth/me"));
        // The event socket is the screens' to start: the home screen's after its first paint.
        publishUser(token, User::fromJson(reply));
        refreshMachines();
        co_return;
    } catch (const std::exception &failure) {
        _d.errors.report(failure, kAuth, QStringLiteral("auth.checkAuth"));
        // C++ allows no co_await inside a catch block, so the outcome is noted here and the stored
        // token is removed after it.
        refused = refusesSession(failure);
        failureText = errorMessage(failure);
    }
    _d.api.setToken(std::nullopt);
    if (refused) {
        co_await _d.storage.removeToken();
        publishSignedOut();
    } else {
        // The stored token is kept, and restoreError tells this state from a real sign-out.
        // endSessionByUser relies on it to find the token later.
        publishSignedOut(std::nullopt, failureText);
    }
}

bool AuthNotifier::isTwoFactorChallenge(const QJsonObject &reply)
{
    // Both parts are required: a true flag without a usable challenge is treated as an ordinary
    // reply, since there would be nothing to answer.
    if (reply.value(QStringLiteral("requiresTwoFactor")) != QJsonValue(true))
        return false;
    const auto challenge = json::textOrNone(reply, QStringLiteral("loginChallenge"));
    return challenge && !challenge->isEmpty();
}

// The common path of password, two-factor, registration and Google sign-in. It adds the device
// data to the body, posts it and completes the login from the reply. With checkChallenge a
// two-factor reply leaves as TwoFactorRequired, whose challenge the caller passes to one of the
// verify methods.
QCoro::Task<> AuthNotifier::signIn(QString path, QJsonObject body, QString operation, QVariantMap context,
                                   bool checkChallenge)
{
    clearError();
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QString deviceId = co_await guard(_d.deviceId.getID());
        body.insert(QStringLiteral("deviceId"), deviceId);
        body.insert(QStringLiteral("platform"), QString::fromLatin1(kPlatform));
        const QJsonObject reply = co_await _d.api.post(path, body);
        if (checkChallenge && isTwoFactorChallenge(reply))
            throw TwoFactorRequired(reply.value(QStringLiteral("loginChallenge")).toString());
        // The state is copied only after the awaits, because it may have changed while they were
        // suspended. Loading ends again in publishUser or setError.
        AuthState loading = state();
        loading.loading = true;
        setState(loading);
        co_await completeLogin(reply);
    } catch (const TwoFactorRequired &) {
        throw;
    } catch (const std::exception &failure) {
        _d.errors.report(failure, kAuth, operation, context);
        setError(failure);
        throw;
    }
}

QCoro::Task<> AuthNotifier::login(QString email, QString password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    co_await signIn(QStringLiteral("/auth/login"), body, QStringLiteral("auth.login"), emailContext(email), true);
}

QCoro::Task<> AuthNotifier::verifyTwoFactorLogin(QString loginChallenge, QString code)
{
    const QJsonObject body{{QStringLiteral("loginChallenge"), loginChallenge}, {QStringLiteral("code"), code}};
    // No challenge check here: this call already answers one, so its reply must contain the
    // session.
    co_await signIn(QStringLiteral("/auth/2fa"), body, QStringLiteral("auth.verifyTwoFactorLogin"), {}, false);
}

QCoro::Task<> AuthNotifier::verifyTwoFactorRecovery(QString loginChallenge, QString recoveryCode)
{
    const QJsonObject body{{QStringLiteral("loginChallenge"), loginChallenge},
                           {QStringLiteral("recoveryCode"), recoveryCode}};
    co_await signIn(QStringLiteral("/auth/2fa/recovery"), body, QStringLiteral("auth.verifyTwoFactorRecovery"), {},
                    false);
}

QCoro::Task<> AuthNotifier::registerAccount(QString name, QString email, QString password, QString verificationCode)
{
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("verificationCode"), verificationCode}};
    co_await signIn(QStringLiteral("/auth/register"), body, QStringLiteral("auth.register"), emailContext(email), false);
}

// Has the code sent that registerAccount later takes. Nothing is signed in yet, so the auth state
// stays untouched and a failure goes straight to the caller.
QCoro::Task<> AuthNotifier::requestRegistrationCode(QString name, QString email, QString password)
{
    const QJsonObject body{
        {QStringLiteral("name"), name}, {QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    co_await _d.api.post(QStringLiteral("/auth/register/request-code"), body);
}

QCoro::Task<> AuthNotifier::forgotPassword(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await _d.api.post(QStringLiteral("/auth/forgot-password"), body);
}

// Exchanges the emailed code for the reset token that resetPasswordWithToken needs. A reply
// without a text token is an error, so the caller never continues with an empty default.
QCoro::Task<QString> AuthNotifier::verifyPasswordResetCode(QString email, QString code)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    const QJsonObject reply = co_await _d.api.post(QStringLiteral("/auth/reset-password/verify-code"), body);
    const QJsonValue token = reply.value(QStringLiteral("resetToken"));
    if (!token.isString())
        throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid resetToken."));
    co_return token.toString();
}

QCoro::Task<> AuthNotifier::resetPasswordWithToken(QString resetToken, QString password)
{
    const QJsonObject body{{QStringLiteral("token"), resetToken}, {QStringLiteral("password"), password}};
    co_await _d.api.post(QStringLiteral("/auth/reset-password"), body);
}

QCoro::Task<> AuthNotifier::loginWithGoogle(QString clientId, GoogleDesktopOAuthService &google)
{
    GoogleDesktopOAuthResult result;
    try {
        result = co_await google.signIn(clientId);
    } catch (const std::exception &failure) {
        // signIn handles failures of its own request, and its call below stands outside this try,
        // so a failure is reported once.
        _d.errors.report(failure, kAuth, QStringLiteral("auth.loginWithGoogle"));
        setError(failure);
        throw;
    }
    // The redirect address and the verifier must come from the same attempt as the code, since
    // OAuth checks them together when the code is exchanged.
    const QJsonObject body{{QStringLiteral("code"), result.code},
                           {QStringLiteral("redirectUri"), result.redirectUri},
                           {QStringLiteral("codeVerifier"), result.codeVerifier}};
    co_await signIn(QStringLiteral("/auth/google"), body, QStringLiteral("auth.loginWithGoogle"), {}, true);
}

// Differs from signIn in that the SSO service delivers a finished token or a challenge. The user
// is then fetched separately and joined with the token for completeLogin.
QCoro::Task<> AuthNotifier::loginWithSso(QString email, SsoDesktopService &sso)
{
    clearError();
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QString deviceId = co_await guard(_d.deviceId.getID());
        const SsoDesktopResult result =
            co_await sso.signIn(_d.api, deviceId, email, QSysInfo::prettyProductName());
        // The challenge is checked before the token, because a two-factor result need not carry
        // one.
        if (result.challenge && !result.challenge->isEmpty()) {
            AuthState next = state();
            next.loading = false;
            setState(next);
            throw TwoFactorRequired(*result.challenge);
        }
        if (!result.token || result.token->isEmpty())
            throw SignInFlowError(FailureKind::SignInNoLoginToken, QStringLiteral("SSO sign-in did not return a login token."));
        AuthState loading = state();
        loading.loading = true;
        setState(loading);
        // The request for the user is authorised by this token, so it must be set first.
        _d.api.setToken(result.token);
        const QJsonObject me = co_await _d.api.get(QStringLiteral("/auth/me"));
        // Rebuilds the reply shape of the other sign-in routes, with the token and the user side
        // by side.
        const QJsonObject reply{{QStringLiteral("token"), *result.token}, {QStringLiteral("user"), me}};
        co_await completeLogin(reply);
    } catch (const TwoFactorRequired &) {
        throw;
    } catch (const SsoDesktopCancelled &) {
        // Cancelling is the user's choice: it isn't reported and any error is cleared. It is still
        // rethrown so that the form can tell it from success.
        AuthState next = state();
        next.loading = false;
        next.error.reset();
        setState(next);
        throw;
    } catch (const std::exception &failure) {
        _d.errors.report(failure, kAuth, QStringLiteral("auth.loginWithSso"), emailContext(email));
        setError(failure);
        throw;
    }
}

QCoro::Task<SsoConversionStatus> AuthNotifier::ssoConversionStatus()
{
    const QJsonObject reply = co_await _d.api.get(QStringLiteral("/auth/sso/conversion-status"));
    co_return SsoConversionStatus::fromJson(reply);
}

QCoro::Task<> AuthNotifier::convertToCompanyWorker()
{
    const QJsonObject body{{QStringLiteral("confirm"), true}};
    co_await _d.api.post(QStringLiteral("/auth/sso/convert-to-worker"), body);
}

// Expects a reply with "token" and a "user" object. Parsing the user may throw, in which case
// nothing is published and the caller's handler sets the error.
QCoro::Task<> AuthNotifier::completeLogin(QJsonObject reply)
{
    const std::optional<QString> token = json::textOrNone(reply, QStringLiteral("token"));
    _d.api.setToken(token);
    const QJsonValue user = reply.value(QStringLiteral("user"));
    if (!user.isObject())
        throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid user."));
    publishUser(token, User::fromJson(user.toObject()));
    if (!token)
        throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("The server did not return a session token."));
    _d.webSocket.connect(*token);
    refreshNetwork();
    // Saving runs detached, so the sign-in doesn't wait for storage. It comes last, when the
    // session has been accepted.
    detach(_d.storage.setToken(*token), kAuth, QStringLiteral("auth.persistSession"));
    co_return;
}

// Puts navigation back to its starting view, so a new session doesn't open on the place the
// previous one left.
void AuthNotifier::refreshNetwork()
{
    _d.sidebarView.set(navigation::kInitialSidebarView);
    _d.settingsSection.set(std::nullopt);
    refreshMachines();
}

void AuthNotifier::refreshMachines()
{
    // The hook is optional; without one there is nothing to refresh.
    if (_d.hooks.refreshMachines)
        detach(_d.hooks.refreshMachines(), QStringLiteral("machines"), QStringLiteral("auth.refreshMachines"));
}

void AuthNotifier::applyUserUpdate(const QJsonObject &json)
{
    // An update that arrives after sign-out is dropped, since publishing it would bring back a
    // user without a session.
    if (!state().token || json.isEmpty())
        return;
    publishUser(state().token, User::fromJson(json));
}

QCoro::Task<> AuthNotifier::endChildProcesses()
{
    // A copy, because the hook list may change while a step is suspended, which would invalidate
    // the loop.
    const auto steps = _d.hooks.endChildProcesses;
    for (const auto &step : steps) {
        try {
            co_await step();
        } catch (const std::exception &failure) {
            // A failing step is reported and the next one still runs, so one stuck process can't
            // stop the sign-out.
            _d.errors.report(failure, kAuth, QStringLiteral("auth.endChildProcesses"));
        }
    }
}

void AuthNotifier::closeTabs()
{
    for (const auto &close : _d.hooks.closeTabs)
        close();
}

namespace {

// Revokes the old session at the cloud through a client that carries only that token.
// It may end after the notifier and its container: the notifier's sink is used only
// while the guard says they live, otherwise the failure goes to the process's sink.
QCoro::Task<> logoutRemotely(QString baseUrl, QString token, QString deviceId, ErrorSink &errors,
                             TaskScope::Guard guard)
{
    // The shared client loses its token during sign-out, so this request needs a client of its
    // own.
    auto client = std::make_unique<ApiService>(baseUrl);
    client->setToken(token);
    std::exception_ptr failed;
    try {
        const QJsonObject body{{QStringLiteral("deviceId"), deviceId}};
        co_await client->post(QStringLiteral("/auth/logout"), body);
    } catch (const std::exception &failure) {
        if (guard.cancelled())
            failed = std::current_exception();
        else
            errors.report(failure, kAuth, QStringLiteral("auth.logoutRemote"),
                          {{QStringLiteral("device_id_present"), !deviceId.isEmpty()}});
    }
    client.release()->deleteLater();
    // Rethrown only now, after the client has been handed over for deletion.
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace

QCoro::Task<> AuthNotifier::logout()
{
    co_await signOut(SignOut::ByUser);
}

QCoro::Task<> AuthNotifier::handleDeviceRevoked()
{
    co_await signOut(SignOut::Revoked);
}

// Lets one sign-out run at a time, whichever side asked for it. A second caller waits for the end
// of the first and then returns normally; a failure reaches only the caller that started the run.
QCoro::Task<> AuthNotifier::signOut(SignOut kind)
{
    if (_signingOut) {
        co_await qCoro(this, &AuthNotifier::signOutEnded);
        co_return;
    }
    // A revocation that arrives when no token is held has nothing to end, and going on would
    // replace the current state with the revoked message.
    if (kind == SignOut::Revoked && !_d.api.token() && !state().token)
        co_return;
    _signingOut = true;
    const TaskScope::Guard guard = _tasks.guard();
    std::exception_ptr failure;
    try {
        if (kind == SignOut::ByUser)
            co_await endSessionByUser();
        else
            co_await endRevokedSession();
    } catch (...) {
        // Everything is caught so that the flag is reset and the signal sent after a failure too.
        // Otherwise waiting callers would hang and no later sign-out could start.
        failure = std::current_exception();
    }
    // A cancelled guard means the notifier is gone, so its members may not be touched.
    if (!guard.cancelled()) {
        _signingOut = false;
        emit signOutEnded();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AuthNotifier::endSessionByUser()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Child processes end first, while the token, the socket and the vault are still in place.
    co_await guard(endChildProcesses());
    // A session whose restore found no cloud is still revoked with its stored token.
    std::optional<QString> token = state().token;
    if (!token && state().restoreError)
        token = co_await _d.storage.getToken();
    QString deviceId;
    try {
        deviceId = co_await _d.deviceId.getID();
    } catch (const std::exception &failure) {
        // Sign-out goes on without the device id; the remote logout then sends an empty one.
        _d.errors.report(failure, kAuth, QStringLiteral("auth.logoutRemote"));
    }
    // The notifier may have been destroyed during the awaits above; nothing below may run then.
    if (guard.cancelled())
        co_return;
    _d.webSocket.disconnect();
    closeTabs();
    _d.vault.lock();
    // The stored vault key stays on the device only if the user's setting asks for it. The vault
    // itself is locked in either case.
    if (!_d.storage.getKeepVaultAfterLogout()) {
        co_await _d.storage.removeVaultKey();
        _d.storage.setKeepVaultAfterLogout(false);
    }
    // Removed before the signed-out state is published, so a restart from then on finds no session
    // to restore.
    co_await _d.storage.removeToken();
    _d.api.setToken(std::nullopt);
    _d.settings.clearRemote();
    publishSignedOut();
    // The local sign-out is complete by now, so a slow or failing cloud can't hold it up.
    if (token) {
        // It outlives the notifier: no scope of the notifier's stops it.
        const TaskScope::Guard alive = _tasks.guard();
        const TaskScope::Current unowned(nullptr);
        detach(logoutRemotely(_d.api.baseUrl(), *token, deviceId, _d.errors, alive), kAuth,
               QStringLiteral("auth.logoutRemote"));
    }
}

// Unlike a sign-out by the user, this also forgets the device id, leaves the stored vault key
// alone and sends no logout, as the cloud has already ended the session.
QCoro::Task<> AuthNotifier::endRevokedSession()
{
    const TaskScope::Guard guard = _tasks.guard();
    co_await guard(endChildProcesses());
    _d.webSocket.disconnect();
    closeTabs();
    _d.vault.lock();
    co_await _d.deviceId.clear();
    co_await _d.storage.removeToken();
    _d.api.setToken(std::nullopt);
    _d.settings.clearRemote();
    // Published as the ordinary error, which the sign-in screen shows when it has none of its own.
    publishSignedOut(kRevokedMessage);
}

// Has the cloud reset the vault and then drops the local side. Without a session it does nothing.
QCoro::Task<> AuthNotifier::resetVault()
{
    if (!state().token)
        co_return;
    try {
        const QJsonObject reply = co_await _d.api.post(QStringLiteral("/auth/vault/reset"));
        User user = User::fromJson(reply);
        // Local data is touched only after the cloud has accepted the reset and its reply has been
        // parsed, so a failure up to there leaves the vault usable.
        _d.vault.lock();
        closeTabs();
        co_await _d.storage.removeVaultKey();
        _d.storage.setKeepVaultAfterLogout(false);
        // The session continues with the same token; only the user data is replaced by the reply.
        publishUser(state().token, std::move(user));
        refreshNetwork();
    } catch (const std::exception &failure) {
        _d.errors.report(failure, QStringLiteral("vault"), QStringLiteral("auth.resetVault"));
        setError(failure, true);
        throw;
    }
}
