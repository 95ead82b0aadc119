/*
 * Works out the sheet's share during a drag and after a release.
 */
#include "features/terminal/assistant_sheet_size.h"

#include <algorithm>

namespace assistant_sheet {

std::optional<double> dragged(double share, double dy, double available)
{
    if (available <= 0)
        return std::nullopt;
    // 80 pixels down over 800 takes 0.62 to 0.52.
    return std::clamp(share - dy / available, kLeast, kMost);
}

double settled(double share)
{
    return share >= (kInitial + kMost) / 2 ? kMost : kInitial;
}

} // namespace assistant_sheet
