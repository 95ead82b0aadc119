/*
 * Checks how the stored word selects the light or dark mode, how a change is stored, and that the
 * two built themes differ in palette and style sheet. Anything other than the exact word "light"
 * leads to dark. Loading leaves the stored word as it is, while setting a theme writes the
 * normalised one.
 */
#include "settings/theme_notifier.h"

#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "storage/storage_service.h"

#include <gtest/gtest.h>

namespace {

struct ThemeFixture : ::testing::Test {
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage{preferences, secure};
    ThemeNotifier theme{storage};
};

} // namespace

TEST_F(ThemeFixture, StoredValueChoosesTheMode)
{
    // Nothing is stored yet, so this first load shows the default.
    theme.loadTheme();
    EXPECT_EQ(theme.state(), ThemeMode::Dark);
    preferences.values.insert("trvx-theme", "light");
    theme.loadTheme();
    EXPECT_EQ(theme.state(), ThemeMode::Light);
    preferences.values.insert("trvx-theme", "solarized");
    theme.loadTheme();
    EXPECT_EQ(theme.state(), ThemeMode::Dark);
    EXPECT_EQ(preferences.values.value("trvx-theme"), "solarized"); // rewritten only by setTheme
}

TEST_F(ThemeFixture, SetThemeStoresOnlyTheTwoWords)
{
    theme.setTheme("light");
    EXPECT_EQ(preferences.values.value("trvx-theme"), "light");
    // The comparison is case-sensitive: "Light" counts as unknown, so dark is both shown and
    // stored.
    theme.setTheme("Light");
    EXPECT_EQ(theme.state(), ThemeMode::Dark);
    EXPECT_EQ(preferences.values.value("trvx-theme"), "dark");
}

TEST_F(ThemeFixture, FailedStoreStillShowsTheNewMode)
{
    // The mode changes before the write is tried, so the choice holds for this run even though the
    // caller gets the error.
    preferences.failWrites = true;
    EXPECT_THROW(theme.setTheme("light"), AppError);
    EXPECT_EQ(theme.state(), ThemeMode::Light);
}

TEST(Theme, TwoLooksDifferInBrightnessAndColours)
{
    const ThemeDescription dark = buildDarkTheme();
    const ThemeDescription light = buildLightTheme();
    EXPECT_EQ(dark.palette.color(QPalette::Window), QColor("#0F1021"));
    EXPECT_EQ(light.palette.color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(dark.colors.primary, QColor("#6366F1"));
    EXPECT_TRUE(dark.styleSheet.contains("#242540"));
    EXPECT_TRUE(light.styleSheet.contains("#e8e8f0"));
    EXPECT_EQ(dark.font.families().front(), "Inter");
}
