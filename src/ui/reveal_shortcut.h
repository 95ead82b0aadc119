#pragma once

#include <QString>
#include <functional>

class QLineEdit;

// A password field's eye takes no keyboard focus, so Tab walks from field to field and
// Enter always submits; Alt+F8 in the field shows or hides its text instead.
void addRevealShortcut(QLineEdit *edit, std::function<void()> toggle);

// "Show password (Alt+F8)" while hidden, "Hide password (Alt+F8)" while shown.
QString revealToolTip(bool revealed);
