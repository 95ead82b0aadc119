/*
 * Places visible items in rows with one routine that either moves them or only measures, so
 * heightForWidth and setGeometry break rows by the same rule.
 */
#include "ui/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(int spacing, QWidget *parent) : ItemListLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize size = item->sizeHint();
        // right() is the last pixel inside, hence the + 1: in a width of 100 with a gap of 4, two
        // items of 48 end at exactly 100 and share a row. The first item of a row stays there even
        // when it is too wide.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + _gap;
        rowHeight = qMax(rowHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    return y + rowHeight - rect.y() + margins.bottom();
}
