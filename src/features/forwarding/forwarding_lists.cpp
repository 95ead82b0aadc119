/*
 * Makes both notifiers children of the object, so the raw pointers need no delete, and empties the
 * two together on one signal.
 */
#include "features/forwarding/forwarding_lists.h"

#include "inventory/account_lists.h"

ForwardingLists::ForwardingLists(ApiService &api, VaultAccess vault, AccountLists &accountLists, QObject *parent)
    : QObject(parent),
      _portForwarding(new PortForwardingNotifier(api, vault, this)),
      _machines(new MachinesNotifier(api, this))
{
    connect(&accountLists, &AccountLists::cleared, this, [this] {
        _portForwarding->clear();
        _machines->clear();
    });
}
