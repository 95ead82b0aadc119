/*
 * Builds flat tool buttons; the menu variant starts from the plain icon button and adds a popup.
 */
#include "features/database_workspace/screen/workspace_buttons.h"

#include <QMenu>
#include <QToolButton>

QToolButton *workspaceIconButton(LineIcon icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // The parent must not be null: its palette gives the icon's colour.
    button->setIcon(lineIcon(icon, parent->palette().color(QPalette::WindowText), 16));
    button->setAutoRaise(true);
    return button;
}

QToolButton *workspaceMenuButton(LineIcon icon, QMenu *menu, QWidget *parent)
{
    QToolButton *button = workspaceIconButton(icon, parent);
    // The button does not take ownership of the menu.
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    return button;
}
