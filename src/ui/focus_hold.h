#pragma once

#include <QPointer>
#include <QWidget>

// Keeps the keyboard focus of a screen in place while its controls are disabled for
// a running operation. Qt hands the focus of a control being disabled or hidden to
// the next control in the chain (on the vault screen that was "Logout", where a Space
// press signed the user out). The owner calls hold() before it disables its controls,
// answers its focusNextPrevChild() with claim() while held, and calls release() once
// its controls are enabled again.
class FocusHold {
public:
    explicit FocusHold(QWidget &owner) : _owner(owner) {}

    // Remembers the owner's focused widget.
    void hold();
    // While held, the owner itself takes the focus instead of the next control;
    // answers whether it did.
    bool claim();
    // Unless a control of the owner has the focus, the remembered widget gets it back
    // when it can still take it, else fallback (when given).
    void release(QWidget *fallback);
    bool held() const { return _held; }

private:
    QWidget &_owner;
    QPointer<QWidget> _focused;
    bool _held = false;
};
