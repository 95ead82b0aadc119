#pragma once

#include "ui/item_list_layout.h"

// A field's label with its actions (link buttons) at the right. When label and actions do
// not fit on one line (a long translation), the actions go below the label, at the right,
// on as many lines as they need, instead of being squeezed until their text is cut.
class LabelRowLayout : public ItemListLayout {
public:
    explicit LabelRowLayout(QWidget *parent = nullptr);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    int actionsWidth(const QList<QLayoutItem *> &actions) const;
    int arrange(const QRect &rect, bool apply) const;

    // The width it was last laid out at: its minimum height is that width's.
    int _width = 0;
};
