#pragma once

#include <QPoint>

class QAction;
class QMenu;

// Shows the menu at the position. A menu opened from the keyboard (no mouse button held,
// as there is for a click or a secondary press) starts on its first enabled item, so
// arrows, Enter and Escape work from there at once.
void popupMenu(QMenu *menu, QPoint globalPosition);
// The same, waiting for the choice (QMenu::exec).
QAction *execMenu(QMenu &menu, QPoint globalPosition);
