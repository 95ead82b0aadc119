#pragma once

#include "ui/line_icons.h"

#include <QColor>
#include <QString>

class QLabel;
class QScrollArea;

// A small rounded label: tinted with the colour (filled) or outlined.
QLabel *makeTag(const QString &text, const QColor &color, bool filled = true, int pixelSize = 11);
// An icon drawn in a colour at a size, as a label.
QLabel *makeIconLabel(LineIcon icon, const QColor &color, int size);
// A label that cuts its text with an ellipsis at its width (and shows it whole as tooltip).
QLabel *makeElidedLabel(const QString &text, int maxWidth = -1, int pixelSize = 13, bool bold = false);
// The scrolling body of a panel: a column that grows with its content.
QScrollArea *makePanelScroll(QWidget *content);
// The centred line a panel shows when it has nothing to list.
QLabel *makeEmptyText(const QString &text);
