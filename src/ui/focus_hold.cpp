#include "ui/focus_hold.h"

// The window's focus widget, not the application's: the latter is empty while the
// window is not the active one, and keys still reach the window's focus widget.
void FocusHold::hold()
{
    QWidget *focused = _owner.window()->focusWidget();
    _focused = focused && _owner.isAncestorOf(focused) ? focused : nullptr;
    _held = true;
}

bool FocusHold::claim()
{
    if (!_held)
        return false;
    _owner.setFocus(Qt::OtherFocusReason);
    return true;
}

void FocusHold::release(QWidget *fallback)
{
    if (!_held)
        return;
    _held = false;
    // A control of the owner that kept (or was given) the focus keeps it.
    QWidget *current = _owner.window()->focusWidget();
    if (current && current != &_owner && _owner.isAncestorOf(current)) {
        _focused = nullptr;
        return;
    }
    QWidget *target = _focused;
    _focused = nullptr;
    if (!target || !target->isVisible() || !target->isEnabled())
        target = fallback;
    if (target && target->isVisible() && target->isEnabled())
        target->setFocus(Qt::OtherFocusReason);
}
