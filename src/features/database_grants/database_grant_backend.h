/*
 * Puts an abstract interface between the grant actions and the database services, with one
 * implementation that forwards to the real ones. A caller gets the saved profiles through
 * loadProfiles() and then profiles(), and passes one of them as the owner to the account
 * operations. Those operations are coroutines that take their arguments by value, so the caller's
 * variables may go away while a task is suspended.
 */
#pragma once

#include "features/database_services/access/database_access_service.h"
#include "features/database_services/profiles/database_profile.h"

#include <QJsonObject>
#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

// The class below only keeps a reference, so this declaration is enough here; the .cpp includes
// the full type to call it.
class DatabaseProfilesNotifier;

// What the database grant actions use of the database services: the account's
// profiles and the managed account operations. Tests give a fake.
class DatabaseGrantBackend {
public:
    // Virtual so that deleting an implementation through a pointer to this interface also runs the
    // derived destructor.
    virtual ~DatabaseGrantBackend() = default;

    virtual QList<DatabaseProfile> profiles() const = 0;
    // Never fails (the profile list keeps its error).
    virtual QCoro::Task<> loadProfiles() = 0;
    virtual QCoro::Task<> provision(qint64 memberId, QString memberPublicKey, qint64 memberUserId,
                                    DatabaseProfile owner, QJsonObject permissions, QString role, qint64 projectId) = 0;
    // The callback is copied or moved into the task, but what it captures by reference is not:
    // those objects must live until the awaited task ends.
    virtual QCoro::Task<DatabaseAccessVerificationResult> verifyAccess(QJsonObject grant, QString memberPublicKey,
                                                                       std::function<void(QJsonObject)> onStep,
                                                                       DatabaseProfile owner, QString accountName) = 0;
    virtual QCoro::Task<> changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                              QString accountName) = 0;
    virtual QCoro::Task<> updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions,
                                                   QString accountName) = 0;
    virtual QCoro::Task<> revokeAccount(DatabaseProfile owner, QString accountName) = 0;
};

// The backend on the real services.
class DatabaseAccessBackend : public DatabaseGrantBackend {
public:
    DatabaseAccessBackend(DatabaseAccessService &service, DatabaseProfilesNotifier &profiles)
        : _service(service), _profiles(profiles)
    {}

    QList<DatabaseProfile> profiles() const override;
    QCoro::Task<> loadProfiles() override;
    QCoro::Task<> provision(qint64 memberId, QString memberPublicKey, qint64 memberUserId, DatabaseProfile owner,
                            QJsonObject permissions, QString role, qint64 projectId) override;
    QCoro::Task<DatabaseAccessVerificationResult> verifyAccess(QJsonObject grant, QString memberPublicKey,
                                                               std::function<void(QJsonObject)> onStep,
                                                               DatabaseProfile owner, QString accountName) override;
    QCoro::Task<> changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                      QString accountName) override;
    QCoro::Task<> updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions,
                                           QString accountName) override;
    QCoro::Task<> revokeAccount(DatabaseProfile owner, QString accountName) override;

private:
    // Both are borrowed, not owned: the service and the notifier must outlive this object and any
    // operation still suspended in them.
    DatabaseAccessService &_service;
    DatabaseProfilesNotifier &_profiles;
};
