#pragma once

#include "ui/item_list_layout.h"

// Lays its items out left to right and wraps into new rows, top-left aligned, with
// fixed gaps between items and rows. Its height follows the width.
class FlowLayout : public ItemListLayout {
public:
    FlowLayout(int spacing, QWidget *parent = nullptr);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    int _gap;
};
