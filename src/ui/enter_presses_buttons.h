#pragma once

#include <QObject>

// An application event filter: Enter (or the keypad's Enter) on a focused push or tool
// button presses it, as Space does. Qt leaves Enter to a push button only inside a
// dialog, and to a tool button never.
class EnterPressesButtons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
