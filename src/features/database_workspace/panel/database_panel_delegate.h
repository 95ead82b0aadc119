#pragma once

#include <QStyledItemDelegate>

class QListView;

// Paints the database panel's lines: section headers (chevron, group colour, name, count,
// the "more" glyph when the section has a menu), profile rows or cards with their engine
// and shared badges, and the text of an empty section.
class DatabasePanelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DatabasePanelDelegate(QListView *view);

    void setGrid(bool grid) { _grid = grid; }
    bool grid() const { return _grid; }
    void setCanManage(bool canManage) { _canManage = canManage; }
    // Whether this line has a menu (own sections only for a manager; every profile).
    bool hasMenu(const QModelIndex &index) const;
    // Where the "more" glyph of a line sits, within its item rectangle.
    QRect moreRect(const QModelIndex &index, const QRect &itemRect) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kCardWidth = 240;
    static constexpr int kCardHeight = 112;

private:
    int lineWidth() const;

    QListView *_view;
    bool _grid = false;
    bool _canManage = false;
};
