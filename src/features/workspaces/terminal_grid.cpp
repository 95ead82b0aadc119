/*
 * Computes columns, rows and cell rectangles for a number of tabs in a given area, without
 * touching any widget.
 */
#include "features/workspaces/terminal_grid.h"

#include <algorithm>

TerminalGridLayout TerminalGridLayout::compute(int tabCount, QSize area, const QString &columnSetting)
{
    TerminalGridLayout layout;
    const int usableWidth = area.width() - 2 * kPadding;
    const int usableHeight = area.height() - 2 * kPadding;
    // This return also keeps tabCount at 1 or more for the clamps below, whose upper bound it is.
    if (tabCount <= 0 || usableWidth <= 0 || usableHeight <= 0)
        return layout;
    const int automatic = usableWidth >= 1500 ? 3 : usableWidth >= 820 ? 2 : 1;
    static const QStringList kFixed{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    const int cap = kFixed.contains(columnSetting) ? columnSetting.toInt() : automatic;
    layout.columns = std::clamp(std::clamp(automatic, 1, cap), 1, tabCount);
    // Rounds up: 5 tabs in 3 columns give (5 + 2) / 3 = 2 rows.
    layout.rows = std::clamp((tabCount + layout.columns - 1) / layout.columns, 1, tabCount);
    const double cellWidth = double(usableWidth - (layout.columns - 1) * kSpacing) / layout.columns;
    const double cellHeight = double(usableHeight - (layout.rows - 1) * kSpacing) / layout.rows;
    if (cellWidth <= 0 || cellHeight <= 0)
        return TerminalGridLayout{layout.columns, layout.rows, {}};
    for (int i = 0; i < tabCount; ++i) {
        const int column = i % layout.columns;
        const int row = i / layout.columns;
        // Edges are cut to whole pixels from the exact position, so errors do not add up. With
        // 1600 usable pixels and 3 columns a cell is 526.67 wide and the left edges are 10, 546
        // and 1083. QRect's second corner is inclusive, hence the - 1 below.
        const int left = kPadding + int(column * (cellWidth + kSpacing));
        const int top = kPadding + int(row * (cellHeight + kSpacing));
        const int right = kPadding + int(column * (cellWidth + kSpacing) + cellWidth);
        const int bottom = kPadding + int(row * (cellHeight + kSpacing) + cellHeight);
        layout.cells.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    return layout;
}
