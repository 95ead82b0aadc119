/*
 * Checks the geometry of the workspace views against numbers worked out by hand: how cards tile a
 * grid, how a frame's width is shared between terminal and assistant, and how slider positions map
 * to values. The grid and the split are computed from plain arguments, so their tests build no
 * widget. The divider test then drags a real FrameBody and expects the bounds of the split on
 * screen, for instance 520 to 1274 for a body 1600 wide.
 */
#include "features/workspaces/frame_body.h"
#include "features/workspaces/frame_body_split.h"
#include "features/workspaces/grid_settings_popover.h"
#include "features/workspaces/workspace_grid_layout.h"

#include "pointer_drag.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

QStringList tabIds(int count)
{
    QStringList made;
    for (int i = 0; i < count; ++i)
        made.append(QStringLiteral("t%1").arg(i));
    return made;
}

TEST(WorkspaceGridLayout, ColumnsFollowTheUsableWidthOrTheSettingCappedByTheCards)
{
    struct Case {
        const char *name;
        double width; // the grid's whole width; usable is 38 less
        int tabs;
        int columnsSetting;
        int columns;
    };
    // A setting of 0 picks the count from the usable width: three columns from 1500, two from 820,
    // otherwise one. The number of cards then caps either kind of count, so 7 stored columns with
    // 3 tabs give 3.
    const QList<Case> cases{
        {"1500 usable: three", 1538, 5, 0, 3},
        {"1499 usable: two", 1537, 5, 0, 2},
        {"820 usable: two", 858, 5, 0, 2},
        {"819 usable: one", 857, 5, 0, 1},
        {"automatic capped by the cards", 1538, 2, 0, 2},
        {"4 asked, two cards", 1200, 2, 4, 2},
        {"7 stored, capped by the cards", 1200, 3, 7, 3},
        {"1 asked on a wide grid", 2000, 3, 1, 1},
    };
    for (const Case &c : cases) {
        WorkspaceGridSettings settings;
        settings.columns = c.columnsSetting;
        const WorkspaceGridLayout layout = WorkspaceGridLayout::compute({c.width, 800}, tabIds(c.tabs), {}, settings);
        EXPECT_EQ(layout.columns, c.columns) << c.name;
        EXPECT_EQ(layout.cards.size(), c.tabs) << c.name;
    }
}

TEST(WorkspaceGridLayout, CardsFlowInRowsWithTheSpacings)
{
    WorkspaceGridSettings settings; // 2 columns, 400 high, gaps of 10
    const WorkspaceGridLayout layout = WorkspaceGridLayout::compute({1038, 600}, tabIds(3), {}, settings);
    EXPECT_DOUBLE_EQ(layout.cardWidth, 495) << "usable 1000, two columns, one gap of 10";
    ASSERT_EQ(layout.cards.size(), 3);
    EXPECT_EQ(*layout.cards[0], QRectF(10, 10, 495, 400));
    // The second card starts after the margin, one card and one gap: 10 + 495 + 10 = 515. The
    // third wraps to the next row at 10 + 400 + 10 = 420.
    EXPECT_EQ(*layout.cards[1], QRectF(515, 10, 495, 400));
    EXPECT_EQ(*layout.cards[2], QRectF(10, 420, 495, 400));
    EXPECT_DOUBLE_EQ(layout.contentHeight, 10 + 400 + 10 + 400 + 10);

    settings.columnSpacing = 20;
    settings.rowSpacing = 6;
    settings.cardHeight = 180;
    const WorkspaceGridLayout spaced = WorkspaceGridLayout::compute({1038, 600}, tabIds(3), {}, settings);
    // Again from 1000 usable: (1000 - 20) / 2 = 490. The second card then starts at 10 + 490 + 20
    // = 520 and the second row at 10 + 180 + 6 = 196.
    EXPECT_DOUBLE_EQ(spaced.cardWidth, 490);
    EXPECT_EQ(*spaced.cards[1], QRectF(520, 10, 490, 180));
    EXPECT_EQ(*spaced.cards[2], QRectF(10, 196, 490, 180));
}

TEST(WorkspaceGridLayout, AnExpandedCardTakesTheWidthAndAnUnknownOneBlanksNothing)
{
    const WorkspaceGridSettings settings;
    const WorkspaceGridLayout expanded = WorkspaceGridLayout::compute({1038, 900}, tabIds(3), QStringLiteral("t1"), settings);
    EXPECT_EQ(expanded.expanded, QStringLiteral("t1"));
    // The list keeps one entry per tab at the tab's own index; a card that is not shown is an
    // empty optional, so it has to be checked before it is dereferenced.
    EXPECT_FALSE(expanded.cards[0]);
    EXPECT_FALSE(expanded.cards[2]);
    EXPECT_EQ(*expanded.cards[1], QRectF(10, 10, 1000, 880)) << "the height less 20";
    // 300 less 20 would be 280, so the card height of 400 from the settings wins and the content
    // is taller than the view.
    const WorkspaceGridLayout low = WorkspaceGridLayout::compute({1038, 300}, tabIds(3), QStringLiteral("t1"), settings);
    EXPECT_EQ(low.cards[1]->height(), 400) << "never lower than a card";

    // The expanded tab was closed some other way: the grid shows every card.
    const WorkspaceGridLayout gone = WorkspaceGridLayout::compute({1038, 900}, tabIds(3), QStringLiteral("closed"), settings);
    EXPECT_FALSE(gone.expanded);
    for (const auto &card : gone.cards)
        EXPECT_TRUE(card.has_value());
}

TEST(WorkspaceGridLayout, NothingIsPlacedWithoutRoomOrTabs)
{
    // A width of 38 leaves 0 usable, and the result is an empty list rather than cards of no
    // width.
    EXPECT_TRUE(WorkspaceGridLayout::compute({38, 600}, tabIds(2), {}, {}).cards.isEmpty());
    EXPECT_TRUE(WorkspaceGridLayout::compute({800, 600}, {}, {}, {}).cards.isEmpty());
}

TEST(FrameBodySplit, SharesTheBodyBetweenTerminalAndAssistant)
{
    struct Case {
        double width;
        double terminalMin;
        double terminalMax;
        double terminal;
        double panel;
    };
    // The divider takes 6, so 1000 leaves 994 to share. The largest terminal is what remains
    // beside a panel of 320 (994 - 320 = 674), and 0.7 of 1594 gives 1115.8. The limit of 486 is
    // the sum 160 + 320 + 6.
    const QList<Case> cases{
        {1000, 420, 674, 674, 320},      // 0.7 of 994 is above the largest terminal
        {1600, 520, 1274, 1115.8, 478.2},
        {500, 174, 174, 174, 320},
        {400, 160, 160, 160, 234}, // below 486 the panel gets less than 320
        {100, 94, 94, 94, 0},      // too narrow for both: the terminal takes it
    };
    for (const Case &c : cases) {
        const FrameBodySplit split = FrameBodySplit::compute(c.width, FrameBodySplit::kInitialShare);
        EXPECT_NEAR(split.terminalMin, c.terminalMin, 1e-9) << c.width;
        EXPECT_NEAR(split.terminalMax, c.terminalMax, 1e-9) << c.width;
        EXPECT_NEAR(split.terminal, c.terminal, 1e-9) << c.width;
        EXPECT_NEAR(split.panel, c.panel, 1e-9) << c.width;
    }
}

TEST(FrameBodySplit, DraggingStopsAtTheBounds)
{
    const FrameBodySplit split = FrameBodySplit::compute(1600, 0.5); // terminal 797
    // A share times the available width gives the terminal's width back. The three calls are drags
    // of +100, +5000 and -5000 from 797; the last two end at the bounds.
    EXPECT_NEAR(split.shareShowing(897) * split.available, 897, 1e-9);
    EXPECT_NEAR(split.shareShowing(5797) * split.available, split.terminalMax, 1e-9);
    EXPECT_NEAR(split.shareShowing(-4203) * split.available, split.terminalMin, 1e-9);
    const FrameBodySplit held = FrameBodySplit::compute(1600, split.shareShowing(5797));
    EXPECT_NEAR(held.terminal, held.terminalMax, 1e-9) << "the share stays at the bound";
}

// The divider dragged with mouse events stays under the pointer: after a bound held it,
// and from the first pixels when the stored share lies past a bound.
TEST(FrameBody, TheDividerStaysUnderThePointerPastItsBounds)
{
    // Each travel is counted from the press, not from the move before. From 1115.8, a travel of
    // 600 asks for 1715.8 and is held at 1274; a travel of -100 then gives 1015.8, with nothing
    // left over from the overshoot. In the last case 0.7 of 994 would be 695.8, but the drag
    // starts from the 674 on show, so 10 to the left gives 664.
    const struct {
        const char *name;
        int width;
        double shownAtStart;
        QList<std::pair<double, double>> moves; // pointer travel, terminal width then
    } cases[] = {
        {"past the largest terminal and back", 1600, 1115.8, {{600, 1274}, {-100, 1015.8}}},
        {"past the smallest terminal and back", 1600, 1115.8, {{-900, 520}, {-500, 615.8}, {50, 1165.8}}},
        {"a share of 0.7 held at 674", 1000, 674, {{-10, 664}}},
    };
    for (const auto &c : cases) {
        auto *terminal = new QWidget;
        FrameBody body(terminal, new QWidget); // takes both as children
        body.resize(c.width, 400);
        body.setAssistantOpen(true);
        // Widgets have whole pixel widths, so 1115.8 can only be met within 1.
        ASSERT_NEAR(terminal->width(), c.shownAtStart, 1) << c.name;
        PointerDrag drag(body.divider(), QPoint(3, 100));
        for (const auto &[travel, shown] : c.moves) {
            drag.by(travel, 0);
            EXPECT_NEAR(terminal->width(), shown, 1) << c.name << ", moved by " << travel;
        }
    }
}

TEST(GridSliderSteps, OffersOnlyTheDivisionsAndHoldsStoredValuesAtTheEnds)
{
    const GridSliderSteps height = GridSettingsPopover::kCardHeight;
    const GridSliderSteps spacing = GridSettingsPopover::kSpacing;
    QList<double> heights;
    for (int i = 0; i <= height.divisions; ++i)
        heights.append(height.value(i));
    EXPECT_EQ(heights.first(), 180);
    EXPECT_EQ(heights.at(1), 200);
    EXPECT_EQ(heights.last(), 520);
    // From 180 to 520 in steps of 20 makes 17 divisions and so 18 values, both ends included.
    EXPECT_EQ(heights.size(), 18);
    EXPECT_EQ(spacing.value(1), 6);
    EXPECT_EQ(spacing.value(spacing.divisions), 28);
    // (400 - 180) / 20 = 11.
    EXPECT_EQ(height.position(400), 11);
    EXPECT_EQ(height.position(600), height.divisions) << "a stored 600 shows the thumb at the right end";
    EXPECT_EQ(spacing.position(2), 0);
    // (11 - 4) / 2 is 3.5, and the half rounds up to position 4, which is 4 + 4 * 2 = 12.
    EXPECT_EQ(spacing.position(11), 4) << "snaps to the nearest even value (12)";
}

} // namespace
