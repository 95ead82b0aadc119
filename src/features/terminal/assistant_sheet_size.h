#pragma once

#include <optional>

// The height of the bottom assistant sheet, as a share of the height it rises in.
namespace assistant_sheet {

inline constexpr double kInitial = 0.62;
inline constexpr double kLeast = 0.42;
inline constexpr double kMost = 0.95;

// Dragging the grip by dy pixels (down is positive) over `available` pixels: the new
// share, kept between kLeast and kMost; none while there is no height to share.
std::optional<double> dragged(double share, double dy, double available);
// Where a released grip settles: kMost from midway between kInitial and kMost, else kInitial.
double settled(double share);

} // namespace assistant_sheet
