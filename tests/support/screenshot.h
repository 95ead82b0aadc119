#pragma once

#include <QString>

class QWidget;

// Saves widget->grab() as <build>/screenshots/<name>.png so screens can be looked at.
// Returns the file path.
QString saveScreenshot(QWidget *widget, const QString &name);
