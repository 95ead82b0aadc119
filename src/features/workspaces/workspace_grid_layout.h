#pragma once

#include "features/workspaces/workspace_grid_settings_notifier.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>

// Where a workspace grid puts its terminal cards inside a vertical scroll list.
struct WorkspaceGridLayout {
    static constexpr double kPadLeft = 10;
    static constexpr double kPadRight = 28; // room for the always-shown scroll bar
    static constexpr double kPadTop = 10;
    static constexpr double kPadBottom = 10;

    int columns = 0;
    double cardWidth = 0;
    // One per tab, in tab order, in the list's coordinates; none: the card is hidden
    // (another card is expanded) but its surface stays alive.
    QList<std::optional<QRectF>> cards;
    // The height the scroll list's content needs.
    double contentHeight = 0;
    // The expanded tab in effect: an entry that names no tab of the grid counts as none,
    // so a closed expanded tab never blanks the grid.
    std::optional<QString> expanded;

    // 3 from 1500 usable pixels, 2 from 820, else 1.
    static int automaticColumns(double usableWidth);
    // area: the space the panel gives the grid (W, H); nothing is placed when the usable
    // width (W - 38) is not positive or there are no tabs.
    static WorkspaceGridLayout compute(QSizeF area, const QStringList &tabIds, const std::optional<QString> &expanded,
                                       const WorkspaceGridSettings &settings);
};
