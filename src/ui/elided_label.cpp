/*
 * Keeps the full text apart from the shown text and cuts it anew whenever the text, size or font
 * changes.
 */
#include "ui/elided_label.h"

#include <QEvent>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), _full(text)
{
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    _full = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured from the full text, since a hint taken from the cut text would not let the label
    // grow back.
    return QSize(fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, contentsRect().width()));
}
