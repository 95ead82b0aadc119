/*
 * Runs the grid settings notifier on an in-memory preference store. A second notifier built on the
 * same store plays the next start of the app, so it reads what the first one wrote. A failed write
 * is switched on in the store and shows up as an operation name in the fixture's list.
 */
#include "features/workspaces/workspace_grid_settings_notifier.h"

#include "memory_preference_store.h"
#include "cloud/sentry_reporter.h"

#include <gtest/gtest.h>

namespace {

using GridNotifier = WorkspaceGridSettingsNotifier;

struct GridSettingsTest : ::testing::Test {
    QList<QString> reports;
    // The lambda appends to reports, so reports is declared first and outlives the reporter.
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) {
        reports.append(report.operation);
    }};
    MemoryPreferenceStore store;
};

TEST_F(GridSettingsTest, ReadsTheStoredKeysAndDefaultsTheMissingOnes)
{
    EXPECT_EQ(GridNotifier(store, reporter).state(), (WorkspaceGridSettings{2, 400, 10, 10}));

    store.values.insert(GridNotifier::kColumnsKey, 7);
    store.values.insert(GridNotifier::kCardHeightKey, 600.0);
    // Text that is no number counts as a missing key and gives the default of 10, while 7 columns
    // and a height of 600 are not clamped.
    store.values.insert(GridNotifier::kRowSpacingKey, QStringLiteral("not a number"));
    const GridNotifier loaded(store, reporter);
    EXPECT_EQ(loaded.state(), (WorkspaceGridSettings{7, 600, 10, 10})) << "stored values are taken as they are";
}

TEST_F(GridSettingsTest, EachSetterShowsItsValueAndWritesOnlyItsKey)
{
    GridNotifier settings(store, reporter);
    settings.setColumns(0);
    EXPECT_EQ(store.values.value(GridNotifier::kColumnsKey).toInt(), 0) << "Auto stores 0";
    EXPECT_EQ(store.values.size(), 1);
    settings.setCardHeight(220);
    settings.setColumnSpacing(4);
    settings.setRowSpacing(28);
    EXPECT_EQ(settings.state(), (WorkspaceGridSettings{0, 220, 4, 28}));
    EXPECT_EQ(GridNotifier(store, reporter).state(), settings.state()) << "the next start reads them back";
}

TEST_F(GridSettingsTest, ResetWritesEveryKeyEvenWhenTheDefaultsAreInPlace)
{
    GridNotifier settings(store, reporter);
    settings.reset();
    // The store began empty, so four entries show that values equal to their defaults are written
    // too.
    EXPECT_EQ(store.values.size(), 4);
    EXPECT_EQ(store.values.value(GridNotifier::kCardHeightKey).toDouble(), 400);
}

TEST_F(GridSettingsTest, AFailedWriteKeepsTheValueInUseAndIsReported)
{
    GridNotifier settings(store, reporter);
    store.failWrites = true;
    settings.setCardHeight(300);
    EXPECT_EQ(settings.state().cardHeight, 300);
    EXPECT_EQ(reports, QList<QString>{QStringLiteral("workspaceGrid.store")});
}

} // namespace
