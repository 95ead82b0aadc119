#pragma once

#include "features/forwarding/machines_notifier.h"
#include "features/forwarding/port_forwarding_notifier.h"

#include <QObject>

class AccountLists;

// The cloud lists the forwarding feature owns: the port forwarding rules and the devices
// of the account's private network (which the hosts and remote desktop views read for a
// host's online state). Both are emptied when the account's lists are.
class ForwardingLists : public QObject {
    Q_OBJECT
public:
    ForwardingLists(ApiService &api, VaultAccess vault, AccountLists &accountLists, QObject *parent = nullptr);

    PortForwardingNotifier &portForwarding() { return *_portForwarding; }
    MachinesNotifier &machines() { return *_machines; }

private:
    PortForwardingNotifier *_portForwarding;
    MachinesNotifier *_machines;
};
