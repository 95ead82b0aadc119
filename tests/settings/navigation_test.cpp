/*
 * Checks that the sidebar pin is read from storage, flipped in memory and written back, with a
 * second notifier on the same stores playing the next start.
 */
#include "settings/navigation.h"

#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "storage/storage_service.h"

#include <gtest/gtest.h>

TEST(SidebarPinned, RemembersThePinAndShowsItBeforeStoring)
{
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage(preferences, secure);
    SidebarPinnedNotifier pinned(storage);

    pinned.load();
    EXPECT_FALSE(pinned.state());
    pinned.toggle();
    EXPECT_TRUE(pinned.state());

    SidebarPinnedNotifier nextStart(storage);
    nextStart.load();
    EXPECT_TRUE(nextStart.state());

    // The pin is true here. The toggle shows false before the write throws, so the screen and the
    // stored value differ afterwards.
    preferences.failWrites = true;
    EXPECT_THROW(pinned.toggle(), AppError);
    EXPECT_FALSE(pinned.state());
    EXPECT_TRUE(storage.getSidebarPinned());
}
