/*
 * Sets up a label's look once from its kind, then ties its visibility to its text on each setText.
 */
#include "widgets/common/status_text.h"

StatusText::StatusText(Kind kind, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setProperty("statusKind", kind == Error ? "error" : kind == Success ? "success" : "note");
    // A note keeps the inherited text colour.
    if (kind != Note) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, kind == Error ? errorColor() : successColor());
        setPalette(colours);
    }
    setVisible(false);
}

// QLabel::setText is not virtual: a call through a QLabel pointer would change the text but not
// the visibility.
void StatusText::setText(const QString &text)
{
    QLabel::setText(text);
    setVisible(!text.isEmpty());
}

QColor StatusText::errorColor()
{
    return QColor(0xEF, 0x44, 0x44);
}

QColor StatusText::successColor()
{
    return QColor(0x22, 0xC5, 0x5E);
}
