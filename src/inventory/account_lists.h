#pragma once

#include "core/notifier.h"
#include "inventory/company_access_notifier.h"
#include "inventory/database_profiles_notifier.h"
#include "inventory/hosts_notifier.h"
#include "inventory/keys_notifier.h"
#include "inventory/monitoring_notifier.h"
#include "inventory/snippets_notifier.h"

#include <QObject>
#include <memory>
#include <optional>

class AuthNotifier;

// The account's cloud lists that several features read and the holders that follow the
// session: all emptied on sign-out (a feature's own lists follow `cleared`), the company
// membership loaded on every sign-in, the database profiles started over when the account
// or the vault's lock changes.
class AccountLists : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        VaultAccess vault;
        AuthNotifier &auth;
        ValueNotifier<std::optional<QString>> &workspaceAccountId;
    };

    explicit AccountLists(Dependencies dependencies, QObject *parent = nullptr);
    ~AccountLists() override;

    HostsNotifier &hosts() { return *_hosts; }
    GroupsNotifier &groups() { return *_groups; }
    KeysNotifier &keys() { return *_keys; }
    SnippetsNotifier &snippets() { return *_snippets; }
    MonitoringNotifier &monitoring() { return *_monitoring; }
    DatabaseGroupsNotifier &databaseGroups() { return *_databaseGroups; }
    DatabaseProfilesNotifier &databaseProfiles() { return *_databaseProfiles; }
    DatabaseProfileStore &databaseProfileStore() { return *_databaseStore; }
    CompanyAccessNotifier &companyAccess() { return *_companyAccess; }
    // Bumped to make the known-hosts and projects panels reload.
    ValueNotifier<int> &knownHostsRefresh() { return *_knownHostsRefresh; }
    ValueNotifier<int> &projectsRefresh() { return *_projectsRefresh; }

signals:
    // The account signed out: every list was emptied.
    void cleared();

private:
    void followSession();
    void clearAll();

    Dependencies _d;
    HostsNotifier *_hosts;
    GroupsNotifier *_groups;
    KeysNotifier *_keys;
    SnippetsNotifier *_snippets;
    MonitoringNotifier *_monitoring;
    DatabaseGroupsNotifier *_databaseGroups;
    std::unique_ptr<VaultDatabaseProfileStore> _databaseStore;
    DatabaseProfilesNotifier *_databaseProfiles;
    CompanyAccessNotifier *_companyAccess;
    ValueNotifier<int> *_knownHostsRefresh;
    ValueNotifier<int> *_projectsRefresh;
    // What the holders last followed: the session's token and user, the vault's lock.
    std::optional<QString> _followedToken;
    std::optional<qint64> _followedUserId;
    bool _followedUnlocked = false;
};
