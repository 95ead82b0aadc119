/*
 * Turns Enter on a focused button into a click and passes other events on untouched.
 */
#include "ui/enter_presses_buttons.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

bool EnterPressesButtons::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad modifier is masked out, so keypad Enter counts while Shift+Enter or Ctrl+Enter
    // passes through.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || (!qobject_cast<QPushButton *>(button) && !qobject_cast<QToolButton *>(button)))
        return false;
    if (!button->hasFocus() || !button->isEnabled())
        return false;
    // A dialog's auto-default button handles Enter itself.
    if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault()))
        return false;
    // Shows the button pressed and clicks it shortly after; returning true keeps the key from the
    // button itself.
    button->animateClick();
    return true;
}
