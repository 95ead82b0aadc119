/*
 * Opens menus ready for the keyboard and lets widget-drawn entries follow the active item.
 * popupMenu and execMenu connect the marking before the menu is shown, so a hovered signal caused
 * by the first highlight is not missed. roundMenuCorners works apart from them, through an event
 * filter that the menu owns.
 */
#include "ui/menu_popup.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainterPath>
#include <QRegion>
#include <QStyle>
#include <QTimer>
#include <QWidgetAction>

namespace {

// Entries drawn by widgets learn which one the arrows chose through an "active" property.
void markActiveEntries(QMenu *menu)
{
    // A menu may be opened many times; the flag keeps a second call from connecting the handler
    // again.
    if (menu->property("marksActiveEntry").toBool())
        return;
    menu->setProperty("marksActiveEntry", true);
    QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction *active) {
        for (QAction *action : menu->actions()) {
            auto *widgetAction = qobject_cast<QWidgetAction *>(action);
            QWidget *entry = widgetAction ? widgetAction->defaultWidget() : nullptr;
            if (!entry || entry->property("active").toBool() == (action == active))
                continue;
            entry->setProperty("active", action == active);
            // Style sheet selectors on a property are not evaluated again when it changes, so the
            // entry is polished afresh.
            entry->style()->unpolish(entry);
            entry->style()->polish(entry);
        }
    });
}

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

// Keeps the menu's mask the rounded rectangle of its size.
class RoundedMask : public QObject {
public:
    RoundedMask(QMenu *menu, int radius) : QObject(menu), _radius(radius) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto *menu = static_cast<QMenu *>(watched);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(menu->rect()), _radius, _radius);
            menu->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        // Returning false lets the menu handle the event itself as well.
        return false;
    }

private:
    int _radius;
};

} // namespace

void roundMenuCorners(QMenu *menu, int radius)
{
    new RoundedMask(menu, radius);
}

void popupMenu(QMenu *menu, QPoint globalPosition)
{
    markActiveEntries(menu);
    menu->popup(globalPosition);
    highlightFirstWhenFromKeyboard(menu);
}

QAction *execMenu(QMenu &menu, QPoint globalPosition)
{
    markActiveEntries(&menu);
    // exec blocks until the menu closes, so the highlight is queued to run inside its event loop.
    // With the menu as context, the call is dropped if the menu is destroyed first.
    QTimer::singleShot(0, &menu, [&menu] { highlightFirstWhenFromKeyboard(&menu); });
    return menu.exec(globalPosition);
}
