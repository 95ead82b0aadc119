#pragma once

#include "features/remote_desktop/remote_desktop_notifiers.h"

#include <QObject>

class AccountLists;
class ApiService;

// The remote desktop feature's cloud lists: its hosts and groups, emptied when the
// account's lists are.
class RemoteDesktopLists : public QObject {
    Q_OBJECT
public:
    RemoteDesktopLists(ApiService &api, AccountLists &accountLists, QObject *parent = nullptr);

    RemoteDesktopHostsNotifier &remoteDesktopHosts() { return *_hosts; }
    RemoteDesktopGroupsNotifier &remoteDesktopGroups() { return *_groups; }

private:
    RemoteDesktopHostsNotifier *_hosts;
    RemoteDesktopGroupsNotifier *_groups;
};
