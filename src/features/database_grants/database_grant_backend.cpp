/*
 * Forwards each grant operation to one of two objects held by reference: profile reads and loads
 * go to the profiles notifier, account work goes to the access service. Arguments arrive by value
 * and are moved on, so a suspended coroutine never points into its caller's frame. Nothing is
 * caught here, so an exception thrown by the service reaches whoever awaits the task.
 */
#include "features/database_grants/database_grant_backend.h"

#include "features/database_services/profiles/database_profiles_notifier.h"

// Reads the notifier's state at the moment of the call, so a caller that needs fresh entries
// awaits loadProfiles() and then calls this again.
QList<DatabaseProfile> DatabaseAccessBackend::profiles() const
{
    return _profiles.state().profiles;
}

QCoro::Task<> DatabaseAccessBackend::loadProfiles()
{
    // With no catch here, the interface's promise that loading never fails holds only as long as
    // load() itself does not throw.
    co_await _profiles.load();
}

QCoro::Task<> DatabaseAccessBackend::provision(qint64 memberId, QString memberPublicKey, qint64 memberUserId,
                                               DatabaseProfile owner, QJsonObject permissions, QString role,
                                               qint64 projectId)
{
    co_await _service.provision(memberId, std::move(memberPublicKey), memberUserId, std::move(owner),
                                std::move(permissions), std::move(role), projectId);
}

QCoro::Task<DatabaseAccessVerificationResult>
DatabaseAccessBackend::verifyAccess(QJsonObject grant, QString memberPublicKey, std::function<void(QJsonObject)> onStep,
                                    DatabaseProfile owner, QString accountName)
{
    DatabaseAccessVerificationResult result = co_await _service.verifyAccess(
        std::move(grant), std::move(memberPublicKey), std::move(onStep), std::move(owner), std::move(accountName));
    co_return result;
}

QCoro::Task<> DatabaseAccessBackend::changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                                         QString accountName)
{
    co_await _service.changeAccountStatus(std::move(action), std::move(owner), std::move(permissions),
                                          std::move(accountName));
}

QCoro::Task<> DatabaseAccessBackend::updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions,
                                                              QString accountName)
{
    co_await _service.updateAccountPermissions(std::move(owner), std::move(permissions), std::move(accountName));
}

QCoro::Task<> DatabaseAccessBackend::revokeAccount(DatabaseProfile owner, QString accountName)
{
    co_await _service.revokeAccount(std::move(owner), std::move(accountName));
}
