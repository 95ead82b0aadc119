/*
 * Works out the card rectangles from the area, the tabs and the settings alone, touching no widget
 * and keeping no state.
 */
#include "features/workspaces/workspace_grid_layout.h"

#include <algorithm>

int WorkspaceGridLayout::automaticColumns(double usableWidth)
{
    return usableWidth >= 1500 ? 3 : usableWidth >= 820 ? 2 : 1;
}

WorkspaceGridLayout WorkspaceGridLayout::compute(QSizeF area, const QStringList &tabIds,
                                                 const std::optional<QString> &expanded,
                                                 const WorkspaceGridSettings &settings)
{
    WorkspaceGridLayout layout;
    const double usable = area.width() - kPadLeft - kPadRight;
    // In this case cards is empty, without even an entry per tab.
    if (usable <= 0 || tabIds.isEmpty())
        return layout;
    if (expanded && tabIds.contains(*expanded))
        layout.expanded = expanded;
    const int wanted = settings.columns > 0 ? settings.columns : automaticColumns(usable);
    // Never more columns than tabs: 3 wanted with 2 tabs gives 2. The tab list is not empty here,
    // so the upper bound is at least 1.
    layout.columns = std::clamp(wanted, 1, int(tabIds.size()));
    // An area 1038 wide leaves 1000 usable; 2 columns with a spacing of 10 give (1000 - 10) / 2 =
    // 495.
    layout.cardWidth = (usable - settings.columnSpacing * (layout.columns - 1)) / layout.columns;

    if (layout.expanded) {
        // Fills the visible height, but in a low panel keeps the normal card height and lets the
        // list scroll.
        const double height = std::max(area.height() - kPadTop - kPadBottom, settings.cardHeight);
        for (const QString &id : tabIds)
            layout.cards.append(id == *layout.expanded ? std::optional(QRectF(kPadLeft, kPadTop, usable, height))
                                                       : std::nullopt);
        layout.contentHeight = kPadTop + height + kPadBottom;
        return layout;
    }
    for (int i = 0; i < tabIds.size(); ++i) {
        const int column = i % layout.columns;
        const int row = i / layout.columns;
        layout.cards.append(QRectF(kPadLeft + column * (layout.cardWidth + settings.columnSpacing),
                                   kPadTop + row * (settings.cardHeight + settings.rowSpacing), layout.cardWidth,
                                   settings.cardHeight));
    }
    // Rounds up: 5 tabs in 2 columns give (5 + 1) / 2 = 3 rows with 2 gaps.
    const int rows = int((tabIds.size() + layout.columns - 1) / layout.columns);
    layout.contentHeight = kPadTop + rows * settings.cardHeight + (rows - 1) * settings.rowSpacing + kPadBottom;
    return layout;
}
