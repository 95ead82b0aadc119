#pragma once

#include "core/notifier.h"
#include "inventory/company_access_notifier.h"
#include "inventory/hosts_notifier.h"
#include "inventory/keys_notifier.h"
#include "inventory/snippets_notifier.h"

#include <QObject>
#include <memory>
#include <optional>

class AuthNotifier;

// The account's cloud lists that several features read and the holders that follow the
// session: all emptied on sign-out (a feature's own lists follow `cleared`), the company
// membership loaded on every sign-in.
class AccountLists : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        VaultAccess vault;
        AuthNotifier &auth;
    };

    explicit AccountLists(Dependencies dependencies, QObject *parent = nullptr);
    ~AccountLists() override;

    HostsNotifier &hosts() { return *_hosts; }
    GroupsNotifier &groups() { return *_groups; }
    KeysNotifier &keys() { return *_keys; }
    SnippetsNotifier &snippets() { return *_snippets; }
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
    CompanyAccessNotifier *_companyAccess;
    ValueNotifier<int> *_knownHostsRefresh;
    ValueNotifier<int> *_projectsRefresh;
    // What the holders last followed: the session's token and user.
    std::optional<QString> _followedToken;
    std::optional<qint64> _followedUserId;
};
