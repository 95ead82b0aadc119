#pragma once

// How a local terminal frame shares its body between the terminal and the assistant
// panel (with a 6-pixel divider between them) while the panel is open.
struct FrameBodySplit {
    static constexpr double kDivider = 6;
    static constexpr double kPanelWidth = 320;
    static constexpr double kLeast = 160;
    static constexpr double kInitialShare = 0.7;

    double share = kInitialShare;
    double available = 0; // the body less the divider
    double terminalMin = 0;
    double terminalMax = 0;
    double terminal = 0;
    double panel = 0;

    // width: the body's width; share: the terminal's part of the available width.
    // A body too narrow for the bounds (available below 160) gives the terminal all of it.
    static FrameBodySplit compute(double width, double share);
    // The share that shows a terminal `wanted` pixels wide, held between this split's bounds.
    double shareShowing(double wanted) const;
};
