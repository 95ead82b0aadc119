#include "features/terminal/assistant_sheet.h"
#include "features/terminal/assistant_sheet_size.h"
#include "pointer_drag.h"
#include "ui/drag_grip.h"

#include <gtest/gtest.h>

namespace {

using namespace assistant_sheet;

TEST(AssistantSheetSize, DraggingTheGripMovesTheShareWithinItsBounds)
{
    const struct {
        double share, dy, available;
        std::optional<double> expected;
    } cases[] = {
        {0.62, -100, 1000, 0.72},  // up by a tenth of the height
        {0.62, 100, 1000, 0.52},   // down
        {0.62, -1000, 1000, kMost}, // far up stops at the top bound
        {0.62, 1000, 1000, kLeast}, // far down stops at the bottom bound
        {0.62, 0, 1000, 0.62},
        {0.62, -100, 0, std::nullopt}, // not laid out yet
        {0.62, -100, -5, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<double> share = dragged(c.share, c.dy, c.available);
        ASSERT_EQ(share.has_value(), c.expected.has_value()) << c.dy << " over " << c.available;
        if (share) {
            EXPECT_NEAR(*share, *c.expected, 1e-9) << c.dy << " over " << c.available;
        }
    }
}

// The real grip dragged with mouse events past a bound and back is under the pointer
// again, not short of it by the distance past the bound.
TEST(AssistantSheet, TheGripStaysUnderThePointerPastItsBounds)
{
    const struct {
        const char *name;
        double past, bound, back;
    } cases[] = {
        {"past the tallest", -1000, kMost, -100},
        {"past the lowest", 1000, kLeast, 100},
    };
    for (const auto &c : cases) {
        QWidget terminal;
        terminal.resize(800, 1000);
        terminal.show();
        auto *sheet = new AssistantSheet(&terminal);
        sheet->setArea(terminal.rect());
        PointerDrag drag(sheet->grip(), QPoint(400, 9));
        drag.by(0, c.past);
        EXPECT_NEAR(sheet->share(), c.bound, 1e-9) << c.name;
        drag.by(0, c.back);
        EXPECT_NEAR(sheet->share(), kInitial - c.back / 1000, 1e-9) << c.name;
        EXPECT_EQ(sheet->height(), int(1000 * sheet->share())) << c.name;
    }
}

TEST(AssistantSheetSize, AReleasedGripSettlesAtTheNearerSnapSize)
{
    const struct {
        double share, expected;
    } cases[] = {
        {0.80, kMost}, {0.785, kMost}, {0.95, kMost}, {0.70, kInitial}, {0.7849, kInitial}, {0.42, kInitial},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settled(c.share), c.expected) << c.share;
}

} // namespace
