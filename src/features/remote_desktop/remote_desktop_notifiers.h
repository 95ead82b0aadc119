#pragma once

#include "features/remote_desktop/remote_desktop_host.h"
#include "inventory/record_list_notifier.h"

// The account's remote desktop hosts ("/remote-desktop/hosts") and groups
// ("/remote-desktop/groups"); each write re-fetches its own list only.
using RemoteDesktopHostsNotifier = RecordListNotifier<RemoteDesktopHost>;
using RemoteDesktopGroupsNotifier = RecordListNotifier<RemoteDesktopGroup>;
