/*
 * Turns a body width and a share into pixel widths, and a wanted terminal width back into a share.
 */
#include "features/workspaces/frame_body_split.h"

#include <algorithm>

FrameBodySplit FrameBodySplit::compute(double width, double share)
{
    FrameBodySplit split;
    split.share = share;
    split.available = width - kDivider;
    if (split.available < kLeast) {
        split.available = std::max(0.0, split.available);
        split.terminalMin = split.terminalMax = split.terminal = split.available;
        return split;
    }
    split.terminalMax = std::min(std::max(split.available - kPanelWidth, kLeast), split.available);
    // Capping the minimum at the maximum keeps the clamp's bounds in order: at width 700 the
    // maximum is 374, so 420 drops to 374 and the panel gets 320.
    split.terminalMin = std::min(std::max(width < 1100 ? 420.0 : 520.0, kLeast), split.terminalMax);
    split.terminal = std::clamp(split.available * share, split.terminalMin, split.terminalMax);
    split.panel = split.available - split.terminal;
    return split;
}

double FrameBodySplit::shareShowing(double wanted) const
{
    if (available <= 0)
        return share;
    return std::clamp(wanted, terminalMin, terminalMax) / available;
}
