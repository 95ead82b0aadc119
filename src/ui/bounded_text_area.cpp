/*
 * Shows a label in a frameless scroll area whose wanted height follows the wrapped text up to a
 * limit. The size hint and the layout's height question share one calculation, and a layout
 * request at the viewport makes the surrounding layout ask again.
 */
#include "ui/bounded_text_area.h"

#include <QEvent>
#include <QLabel>

BoundedTextArea::BoundedTextArea(QLabel *label, int maxHeight, QWidget *parent)
    : QScrollArea(parent), _label(label), _maxHeight(maxHeight)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(label);
    // After setWidget, which turns it on.
    label->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new text changes the wanted height; the label tells only the viewport of it.
    viewport()->installEventFilter(this);
}

int BoundedTextArea::heightForWidth(int width) const
{
    // A negative answer means the label has no height for a width, so its plain hint counts. With
    // a limit of 200, 120 stays 120 and 350 becomes 200.
    const int wanted = _label->heightForWidth(width);
    const int height = wanted >= 0 ? wanted : _label->sizeHint().height();
    if (height <= _maxHeight)
        return height;
    return _maxHeight;
}

QSize BoundedTextArea::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : _label->sizeHint().width();
    return {_label->sizeHint().width(), heightForWidth(width)};
}

QSize BoundedTextArea::minimumSizeHint() const
{
    return {0, qMin(_label->fontMetrics().lineSpacing(), _maxHeight)};
}

bool BoundedTextArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
