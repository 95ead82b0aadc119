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
// A menu whose style sheet rounds its frame by `radius` is cut to that shape: a translucent
// window shows its corners black where no compositor draws what lies under them (the
// light theme shows them), a cut-out window has none.
void roundMenuCorners(QMenu *menu, int radius);
