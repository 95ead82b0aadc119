#include "ui/menu_popup.h"

#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace {

void highlightFirstWhenFromKeyboard(QMenu *menu)
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
            menu->setActiveAction(action);
            return;
        }
}

} // namespace

void popupMenu(QMenu *menu, QPoint globalPosition)
{
    menu->popup(globalPosition);
    highlightFirstWhenFromKeyboard(menu);
}

QAction *execMenu(QMenu &menu, QPoint globalPosition)
{
    QTimer::singleShot(0, &menu, [&menu] { highlightFirstWhenFromKeyboard(&menu); });
    return menu.exec(globalPosition);
}
