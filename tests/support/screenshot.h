#pragma once

#include <QString>
#include <gtest/gtest.h>

class QWidget;

// Saves widget->grab() as <name>.png in TARVEX_SCREENSHOT_DIR, else in <build>/screenshots,
// so screens can be looked at. Returns the file path.
QString saveScreenshot(QWidget *widget, const QString &name);

// What a screenshot test asserts of each widget that matters on it: shown, lying inside
// the window, and the text of it and of every label and button inside it whole (a line
// as wide as its room at most; wrapped lines no taller than theirs).
::testing::AssertionResult showsWhole(const QWidget *window, const QWidget *widget);
