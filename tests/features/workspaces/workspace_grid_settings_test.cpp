#include "features/workspaces/workspace_grid_settings_notifier.h"

#include "memory_preference_store.h"
#include "cloud/sentry_reporter.h"

#include <gtest/gtest.h>

namespace {

using Notifier = WorkspaceGridSettingsNotifier;

struct GridSettingsTest : ::testing::Test {
    QList<QString> reports;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) {
        reports.append(report.operation);
    }};
    MemoryPreferenceStore store;
};

TEST_F(GridSettingsTest, ReadsTheStoredKeysAndDefaultsTheMissingOnes)
{
    EXPECT_EQ(Notifier(store, reporter).state(), (WorkspaceGridSettings{2, 400, 10, 10}));

    store.values.insert(Notifier::kColumnsKey, 7);
    store.values.insert(Notifier::kCardHeightKey, 600.0);
    store.values.insert(Notifier::kRowSpacingKey, QStringLiteral("not a number"));
    const Notifier loaded(store, reporter);
    EXPECT_EQ(loaded.state(), (WorkspaceGridSettings{7, 600, 10, 10})) << "stored values are taken as they are";
}

TEST_F(GridSettingsTest, EachSetterShowsItsValueAndWritesOnlyItsKey)
{
    Notifier settings(store, reporter);
    settings.setColumns(0);
    EXPECT_EQ(store.values.value(Notifier::kColumnsKey).toInt(), 0) << "Auto stores 0";
    EXPECT_EQ(store.values.size(), 1);
    settings.setCardHeight(220);
    settings.setColumnSpacing(4);
    settings.setRowSpacing(28);
    EXPECT_EQ(settings.state(), (WorkspaceGridSettings{0, 220, 4, 28}));
    EXPECT_EQ(Notifier(store, reporter).state(), settings.state()) << "the next start reads them back";
}

TEST_F(GridSettingsTest, ResetWritesEveryKeyEvenWhenTheDefaultsAreInPlace)
{
    Notifier settings(store, reporter);
    settings.reset();
    EXPECT_EQ(store.values.size(), 4);
    EXPECT_EQ(store.values.value(Notifier::kCardHeightKey).toDouble(), 400);
}

TEST_F(GridSettingsTest, AFailedWriteKeepsTheValueInUseAndIsReported)
{
    Notifier settings(store, reporter);
    store.failWrites = true;
    settings.setCardHeight(300);
    EXPECT_EQ(settings.state().cardHeight, 300);
    EXPECT_EQ(reports, QList<QString>{QStringLiteral("workspaceGrid.store")});
}

} // namespace
