#pragma once

#include <QPoint>

class QAction;
class QMenu;

// Shows the menu at the position. A menu opened from the keyboard (no mouse button held,
// as there is for a click or a secondary press) starts on its first enabled item, so
// arrows, Enter and Escape work from there at once. Entries drawn by widgets (QWidgetAction)
// carry an "active" property while they are the menu's active entry, for their style sheet.
void popupMenu(QMenu *menu, QPoint globalPosition);
// The same, waiting for the choice (QMenu::exec).
QAction *execMenu(QMenu &menu, QPoint globalPosition);
