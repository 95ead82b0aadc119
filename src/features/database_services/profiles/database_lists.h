#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"
#include "features/database_services/profiles/database_profiles_notifier.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountLists;

// The database features' cloud lists: the database groups and the sealed profiles (opened
// with the vault, kept per workspace account). The profiles start over when the account or
// the vault's lock changes; both are emptied when the account's lists are.
class DatabaseLists : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        VaultAccess vault;
        ValueNotifier<std::optional<QString>> &workspaceAccountId;
        AccountLists &accountLists;
    };

    explicit DatabaseLists(Dependencies dependencies, QObject *parent = nullptr);
    ~DatabaseLists() override;

    DatabaseGroupsNotifier &databaseGroups() { return *_groups; }
    DatabaseProfilesNotifier &databaseProfiles() { return *_profiles; }
    DatabaseProfileStore &databaseProfileStore() { return *_store; }

    // Reloads both after a "databases" change (its message, or none for the first load):
    // a revoked share leaves the profiles at once, and a shared profile whose access went
    // or changed (role or permissions, compared as structures) ends the workspace windows.
    QCoro::Task<> reloadAfterChange(QJsonObject message);

signals:
    void sharedAccessChanged();

private:
    struct SharedAccess {
        QString role;
        QJsonObject permissions;
        bool operator==(const SharedAccess &) const = default;
    };
    QHash<qint64, SharedAccess> sharedSignature() const;
    void followVault();

    Dependencies _d;
    DatabaseGroupsNotifier *_groups;
    std::unique_ptr<VaultDatabaseProfileStore> _store;
    DatabaseProfilesNotifier *_profiles;
    bool _followedUnlocked = false;
    TaskScope _scope;
};
