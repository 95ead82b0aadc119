#include "features/workspaces/scrollable_tab_row.h"

#include "test_loop.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

QList<QWidget *> chipRow(int count)
{
    QList<QWidget *> chips;
    for (int i = 0; i < count; ++i) {
        auto *chip = new QPushButton(QStringLiteral("tab %1").arg(i));
        chip->setObjectName(QStringLiteral("chip-%1").arg(i));
        chip->setFixedWidth(120);
        chips.append(chip);
    }
    return chips;
}

bool wholeInView(ScrollableTabRow &row, QWidget *chip)
{
    const QWidget *viewport = row.findChild<QScrollArea *>()->viewport();
    const QRect shown(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
    return viewport->rect().contains(shown);
}

// A row 400 wide with `chips`, `current` the one to scroll to.
void showRow(ScrollableTabRow &row, const QList<QWidget *> &chips, QWidget *current)
{
    row.resize(400, 40);
    row.show();
    row.setChips(chips, current);
}

} // namespace

TEST(ScrollableTabRow, ANewCurrentChipIsScrolledIntoViewAndOnlyThen)
{
    ScrollableTabRow row;
    QList<QWidget *> chips = chipRow(10);
    showRow(row, chips, chips.first());
    processEvents();
    ASSERT_TRUE(wholeInView(row, chips.first()));

    // An eleventh tab opens and becomes current at the far end.
    chips = chipRow(11);
    row.setChips(chips, chips.last());
    ASSERT_TRUE(waitUntil([&] { return wholeInView(row, chips.last()); }));
    EXPECT_FALSE(wholeInView(row, chips.first()));

    // The user scrolls back; a render with the same current chip leaves the row there.
    row.findChild<QScrollArea *>()->horizontalScrollBar()->setValue(0);
    ASSERT_FALSE(row.canScrollLeft());
    chips = chipRow(11);
    row.setChips(chips, chips.last());
    waitUntil([] { return false; }, ScrollableTabRow::kAnimationMs);
    EXPECT_TRUE(wholeInView(row, chips.first()));
    EXPECT_FALSE(wholeInView(row, chips.last()));
}

// The current chip grows once laid out (its title turns bold): the row follows it to its
// end, so its close button is not left under the right chevron; a scroll by the user ends that.
TEST(ScrollableTabRow, TheCurrentChipStaysWholeInViewWhenItGrows)
{
    ScrollableTabRow row;
    const QList<QWidget *> chips = chipRow(11);
    showRow(row, chips, chips.last());
    ASSERT_TRUE(waitUntil([&] { return wholeInView(row, chips.last()); }));
    chips.last()->setFixedWidth(170);
    EXPECT_TRUE(waitUntil([&] { return wholeInView(row, chips.last()); }));

    row.scrollBy(-5000);
    ASSERT_TRUE(waitUntil([&] { return !row.canScrollLeft(); }));
    chips.last()->setFixedWidth(190);
    waitUntil([] { return false; }, ScrollableTabRow::kAnimationMs);
    EXPECT_FALSE(wholeInView(row, chips.last())) << "the row stays where the user took it";
}

// The strip renders its chips anew while the current one is still on its way into view
// (the panel's next render): the new chip, wider in bold, is the one brought whole into view.
TEST(ScrollableTabRow, ANewRenderOfTheCurrentChipIsTheOneBroughtIntoView)
{
    ScrollableTabRow row;
    showRow(row, chipRow(11), nullptr);
    processEvents();
    QList<QWidget *> chips = chipRow(11);
    row.setChips(chips, chips.last());
    chips = chipRow(11);
    chips.last()->setFixedWidth(170);
    row.setChips(chips, chips.last());
    EXPECT_TRUE(waitUntil([&] { return wholeInView(row, chips.last()); }));
}
