/*
 * Places a label and its actions on one line or wraps the actions below it. The first visible item
 * counts as the label, so the label must be added before the actions. One routine, arrange, does
 * both measuring and placing: the size queries run it without applying, setGeometry runs it with,
 * and so heights asked for and heights used agree. The last laid out width is kept because the
 * minimum height depends on it.
 */
#include "ui/label_row_layout.h"

#include <QWidget>

LabelRowLayout::LabelRowLayout(QWidget *parent) : ItemListLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(8);
}

QList<QLayoutItem *> LabelRowLayout::visibleItems() const
{
    // Hidden widgets take neither width nor a gap; items without a widget count as visible.
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : _items)
        if (!item->widget() || !item->widget()->isHidden())
            visible.append(item);
    return visible;
}

int LabelRowLayout::actionsWidth(const QList<QLayoutItem *> &actions) const
{
    int width = 0;
    for (QLayoutItem *action : actions)
        width += action->sizeHint().width();
    // Gaps lie only between actions: widths 60 and 50 with spacing 8 give 118, and an empty list
    // gives 0, not -8.
    return width + spacing() * int(qMax<qsizetype>(0, actions.size() - 1));
}

QSize LabelRowLayout::sizeHint() const
{
    const QList<QLayoutItem *> items = visibleItems();
    int width = 0;
    for (QLayoutItem *item : items)
        width += item->sizeHint().width();
    width += spacing() * int(qMax<qsizetype>(0, items.size() - 1));
    return {width, arrange(QRect(0, 0, width, 0), false)};
}

QSize LabelRowLayout::minimumSize() const
{
    const QList<QLayoutItem *> items = visibleItems();
    if (items.isEmpty())
        return {};
    int width = items.first()->minimumSize().width();
    for (QLayoutItem *action : items.mid(1))
        width = qMax(width, action->sizeHint().width());
    // As tall as the lines need at the width the row has: a window's minimum height and the
    // box layouts around the row read minimumSize, not always heightForWidth.
    return {width, arrange(QRect(0, 0, _width > 0 ? _width : sizeHint().width(), 0), false)};
}

void LabelRowLayout::setGeometry(const QRect &rect)
{
    // Has to be measured before _width changes, since minimumSize reads it.
    const int before = minimumSize().height();
    _width = rect.width();
    QLayout::setGeometry(rect);
    arrange(rect, true);
    // Wrapped or unwrapped: the layouts around it learn the new minimum height.
    if (minimumSize().height() != before && parentWidget())
        parentWidget()->updateGeometry();
}

int LabelRowLayout::arrange(const QRect &rect, bool apply) const
{
    const QList<QLayoutItem *> items = visibleItems();
    if (items.isEmpty())
        return 0;
    QLayoutItem *label = items.first();
    const QList<QLayoutItem *> actions = items.mid(1);
    const int labelHeight = label->sizeHint().height();
    // A label of 100, spacing 8 and actions of 118 need a row of at least 226.
    const bool oneLine = actions.isEmpty() || label->sizeHint().width() + spacing() + actionsWidth(actions) <= rect.width();
    if (oneLine) {
        int lineHeight = labelHeight;
        for (QLayoutItem *action : actions)
            lineHeight = qMax(lineHeight, action->sizeHint().height());
        if (apply) {
            const int needed = actionsWidth(actions);
            label->setGeometry(QRect(rect.x(), rect.y(), actions.isEmpty() ? rect.width() : rect.width() - needed - spacing(),
                                     lineHeight));
            // QRect::right() is x + width - 1, hence the + 1: in a row 300 wide from 0, actions of
            // 118 start at 182.
            int x = rect.right() + 1 - needed;
            for (QLayoutItem *action : actions) {
                const QSize size = action->sizeHint();
                action->setGeometry(QRect(QPoint(x, rect.y() + (lineHeight - size.height()) / 2), size));
                x += size.width() + spacing();
            }
        }
        return lineHeight;
    }
    if (apply)
        label->setGeometry(QRect(rect.x(), rect.y(), rect.width(), labelHeight));
    // Below the label: as many actions on a line as fit, each line at the right.
    int y = rect.y() + labelHeight + spacing();
    for (qsizetype first = 0; first < actions.size();) {
        // The first action is taken even if wider than the row, so each round advances and the
        // loop ends.
        qsizetype end = first + 1;
        while (end < actions.size() && actionsWidth(actions.mid(first, end - first + 1)) <= rect.width())
            ++end;
        const QList<QLayoutItem *> line = actions.mid(first, end - first);
        int lineHeight = 0;
        for (QLayoutItem *action : line)
            lineHeight = qMax(lineHeight, action->sizeHint().height());
        if (apply) {
            int x = rect.right() + 1 - actionsWidth(line);
            for (QLayoutItem *action : line) {
                const QSize size = action->sizeHint();
                action->setGeometry(QRect(QPoint(x, y), size));
                x += size.width() + spacing();
            }
        }
        y += lineHeight + spacing();
        first = end;
    }
    // Takes off the gap added after the last line: label 20, spacing 8 and one line of 24 give 52.
    return y - spacing() - rect.y();
}
