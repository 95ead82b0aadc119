#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

// One entry of a right-click menu; a divider is a thin line that cannot be chosen.
struct ContextMenuItem {
    QString label;
    std::function<void()> onTap;
    bool danger = false;
    bool isDivider = false;
    bool enabled = true;

    static ContextMenuItem divider();
};

// Opens the menu at a global pointer position and completes once it has closed;
// the chosen item's action runs after the menu is gone (and only while the
// context widget still exists).
QCoro::Task<> showContextMenu(QWidget *context, QPoint globalPosition, QList<ContextMenuItem> items);
