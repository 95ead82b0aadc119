#pragma once

#include "ui/line_icons.h"

#include <QString>
#include <functional>

class QMenu;
class QWidgetAction;

// Adds a menu entry with an icon, a bold title and a one-line description; a click on
// it closes the menu and runs onChoose.
QWidgetAction *addDescribedEntry(QMenu *menu, LineIcon icon, const QString &title, const QString &description,
                                 std::function<void()> onChoose);
