/*
 * Creates the two list notifiers as children of this object, which therefore deletes them, and
 * ties their contents to the account's lists.
 */
#include "features/remote_desktop/remote_desktop_lists.h"

#include "inventory/account_lists.h"

RemoteDesktopLists::RemoteDesktopLists(ApiService &api, AccountLists &accountLists, QObject *parent)
    : QObject(parent),
      _hosts(new RemoteDesktopHostsNotifier(api, QStringLiteral("/remote-desktop/hosts"),
                                            QStringLiteral("remote desktop host"), this)),
      _groups(new RemoteDesktopGroupsNotifier(api, QStringLiteral("/remote-desktop/groups"),
                                              QStringLiteral("remote desktop group"), this))
{
    // With this object as context, the connection ends when it is destroyed.
    connect(&accountLists, &AccountLists::cleared, this, [this] {
        _hosts->clear();
        _groups->clear();
    });
}
