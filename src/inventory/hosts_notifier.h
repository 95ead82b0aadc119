#pragma once

#include "inventory/host.h"
#include "inventory/record_list_notifier.h"

// The account's hosts ("/hosts"). Deleting a host tells the tab state first, so its
// tabs close before the list is fetched again.
class HostsNotifier : public RecordListNotifier<Host> {
    Q_OBJECT
public:
    explicit HostsNotifier(ApiService &api, QObject *parent = nullptr);

signals:
    // A DELETE of this host succeeded; emitted before the re-fetch.
    void hostDeleted(qint64 hostId);

protected:
    void removed(qint64 id) override { emit hostDeleted(id); }
};

// The account's host groups ("/hosts/groups"); create and update answer the group's
// JSON as the cloud replied (HostGroup::fromJson reads it).
using GroupsNotifier = RecordListNotifier<HostGroup>;
