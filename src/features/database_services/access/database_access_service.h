#pragma once

#include "features/database_services/results/database_query_result.h"
#include "features/database_services/profiles/database_profile.h"
#include "vault/vault_access.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class KnownHostsService;

// What the account service needs of an open connection.
class DatabaseAccessConnection {
public:
    virtual ~DatabaseAccessConnection() = default;
    virtual QCoro::Task<DatabaseQueryResult> query(QString text, int limit) = 0;
    virtual QCoro::Task<> ping() = 0;
    virtual QCoro::Task<> close() = 0;
};

using DatabaseAccessOpener = std::function<QCoro::Task<std::unique_ptr<DatabaseAccessConnection>>(DatabaseProfile)>;

struct DatabaseAccessVerificationResult {
    // {"label", "ok", "error" when failed}, in order.
    QJsonArray steps;
    // The six sealed-profile entries when the credential was upgraded.
    std::optional<QJsonObject> credentialUpdate;
};

// The life of a project member's own database account, run with the owner's saved
// profile as administrator: provision, verify (upgrading grants without the owner's copy),
// status changes, re-grants and the drop. The member's profile is sealed for the member
// and for the owner.
class DatabaseAccessService {
public:
    DatabaseAccessService(VaultAccess vault, ApiService &api, DatabaseAccessOpener opener);
    // Sessions over DatabaseRuntimeService.
    static DatabaseAccessOpener runtimeOpener(KnownHostsService *knownHosts = nullptr);

    QCoro::Task<> provision(qint64 memberId, QString memberPublicKey, qint64 memberUserId, DatabaseProfile owner,
                            QJsonObject permissions, QString role, qint64 projectId);
    // A grant without the owner's copy gets a new password; the new sealed credential is
    // stored on the grant before the server's password changes, so no failure leaves a
    // password that exists nowhere. A managed login that fails is given the owner copy's
    // password again and tried once more.
    QCoro::Task<DatabaseAccessVerificationResult> verifyAccess(QJsonObject grant, QString memberPublicKey,
                                                               std::function<void(QJsonObject)> onStep,
                                                               DatabaseProfile owner, QString accountName);
    // "disable", "enable", "revoke" or "verify".
    QCoro::Task<> changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                      QString accountName);
    QCoro::Task<> updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions, QString accountName);
    QCoro::Task<> revokeAccount(DatabaseProfile owner, QString accountName);

private:
    QCoro::Task<DatabaseProfile> withDatabaseScope(DatabaseProfile profile, DatabaseAccessConnection &admin);
    QCoro::Task<QJsonObject> sealForMemberAndOwner(DatabaseProfile managed, QString memberPublicKey,
                                                   QString ownerPublicKey);
    QCoro::Task<DatabaseProfile> openOwnerCopy(QJsonObject grant, DatabaseProfile owner, QString accountName);
    std::optional<QString> ownerPublicKey() const;

    VaultAccess _vault;
    ApiService &_api;
    DatabaseAccessOpener _opener;
};
