#include "features/terminal/assistant_sheet_size.h"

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
