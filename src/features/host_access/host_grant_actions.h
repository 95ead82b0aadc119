#pragma once

#include "extension/feature_access.h"
#include "features/host_accounts/host_access_records.h"
#include "features/host_accounts/remote_host_user_service.h"

#include <QJsonObject>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;
class HostsNotifier;
class SettingsNotifier;

// The operations of RemoteHostUserService the host grant actions call; `of` binds them to
// the service (tests bind fakes).
struct HostAccountCalls {
    using OnStep = RemoteHostUserService::OnStep;
    std::function<QCoro::Task<QJsonObject>(RemoteHostProvisionRequest, OnStep)> createAccess;
    std::function<QCoro::Task<RemoteHostLifecycleResult>(RemoteHostProvisionRequest, OnStep)> rotateManagedKey;
    std::function<QCoro::Task<RemoteHostLifecycleResult>(RemoteHostLifecycleRequest, OnStep)> enableAccess;
    std::function<QCoro::Task<RemoteHostLifecycleResult>(RemoteHostLifecycleRequest)> disableAccess;
    std::function<QCoro::Task<RemoteHostLifecycleResult>(RemoteHostLifecycleRequest, OnStep)> verifyAccess;
    std::function<QCoro::Task<RemoteHostLifecycleResult>(RemoteHostLifecycleRequest)> revokeAccess;
    std::function<QCoro::Task<>(QJsonObject)> verifyExistingAccess;
    std::function<QCoro::Task<QJsonObject>(ExistingHostAccessShareRequest)> shareExistingAccess;
    std::function<QCoro::Task<std::optional<QString>>(QJsonObject)> savedPasswordForHost;

    static HostAccountCalls of(RemoteHostUserService &service);
};

struct HostAccessDependencies {
    ApiService &api;
    HostsNotifier &hosts;
    // Toasts and the audit log's table.
    SettingsNotifier &settings;
    ErrorSink &errors;
    HostAccountCalls calls;
};

// The edit dialog's values that reach the host (or only the cloud record).
struct HostGrantEdit {
    QString role = QStringLiteral("developer");
    QString sudoLevel = QStringLiteral("none");
    bool passwordlessSudo = false;
    QStringList limitedSudoCommands;
    QStringList allowedIps;
    QJsonObject resourceLimits;
    RemoteHostAccessCapabilities capabilities;
    bool commandRestrictionsEnabled = false;
    QStringList blockedCommandKeys;
    QStringList customBlockedCommands;
};
// The grant as the edit dialog starts: the record's values with their defaults.
HostGrantEdit editOf(const QJsonObject &grant);
// Whether saving the edit must update the host: any host-side right, the sudo level or
// rule, the allowed sources or the limits changed. The role and the command restrictions
// live only in the cloud record and the member's app.
bool needsHostUpdate(const QJsonObject &grant, const HostGrantEdit &edit);
// The PUT body of an edit.
QJsonObject editBody(const HostGrantEdit &edit);

// The card's actions on one host grant of the open member page: set up, verify, share
// again, unshare, rotate the key, edit, audit, revoke. Every host step runs first; the
// cloud records the outcome after it.
class HostGrantActions {
public:
    explicit HostGrantActions(HostAccessDependencies dependencies);

    // The card button's action word.
    void act(MemberAccessPage &page, const QJsonObject &grant, const QString &action);
    // The "ssh" entry of the page's "Add Access" menu.
    void add(MemberAccessPage &page);

    QCoro::Task<> setup(MemberAccessPage &page, QJsonObject grant);
    QCoro::Task<> verify(MemberAccessPage &page, QJsonObject grant);
    // "enable" or "disable".
    QCoro::Task<> changeStatus(MemberAccessPage &page, QJsonObject grant, QString action);
    QCoro::Task<> rotate(MemberAccessPage &page, QJsonObject grant);
    QCoro::Task<> revoke(MemberAccessPage &page, QJsonObject grant);
    QCoro::Task<> edit(MemberAccessPage &page, QJsonObject grant);
    QCoro::Task<> addAccess(MemberAccessPage &page);

private:
    HostAccessDependencies _d;
};
