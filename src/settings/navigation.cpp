/*
 * Keeps the sidebar pin in memory and in storage; it reads false until load fetches the stored
 * value, and toggle goes through setPinned.
 */
#include "settings/navigation.h"

#include "storage/storage_service.h"

SidebarPinnedNotifier::SidebarPinnedNotifier(StorageService &storage, QObject *parent)
    : StateNotifier(false, parent), _storage(storage)
{
}

void SidebarPinnedNotifier::load()
{
    setState(_storage.getSidebarPinned());
}

void SidebarPinnedNotifier::setPinned(bool pinned)
{
    setState(pinned);
    _storage.setSidebarPinned(pinned);
}

void SidebarPinnedNotifier::toggle()
{
    setPinned(!state());
}
