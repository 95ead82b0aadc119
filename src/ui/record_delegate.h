#pragma once

#include "ui/record_entry.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

class QFontMetrics;
class QListView;

// A card's text on up to two lines: the first broken at its last space that fits (within a
// word only when none does), the rest cut with an ellipsis.
QStringList recordCardLines(const QString &text, const QFontMetrics &metrics, int width);

// Draws the tag with its left edge at x, centred on centreY, in a bold font of the size
// (measures only without a painter); answers its right edge.
int paintRecordTag(QPainter *painter, const QFont &base, const RecordTag &tag, int x, int centreY, int pixelSize);

// Draws what a record entry's `mark` holds (a host's network icon): its size, and the
// drawing in a box of that size.
struct RecordMarkPainter {
    std::function<QSize(const QVariant &mark)> size;
    std::function<void(QPainter &painter, const QRect &box, const QVariant &mark)> paint;
};

// Draws the entries of a RecordListModel: records as rows (compact on two lines when the
// window is narrower than 768) or as cards of a fixed size (as wide as the view when the
// window is narrower than 500); groups, notes and breaks across the whole width.
class RecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where the parts that answer the pointer are, in view coordinates.
    struct Parts {
        QRect title;
        QRect subtitle;
        QRect more;
        QRect action;
    };

    explicit RecordDelegate(QListView *view);

    bool grid() const { return _grid; }
    void setGrid(bool grid) { _grid = grid; }
    QSize cardSize() const { return _cardSize; }
    void setCardSize(QSize size) { _cardSize = size; }
    void setMarkPainter(RecordMarkPainter painter) { _markPainter = std::move(painter); }

    Parts parts(const RecordEntry &entry, const QRect &rect) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    Parts layOut(const RecordEntry &entry, const QRect &rect, QPainter *painter, const QPalette &palette) const;
    Parts layOutRow(const RecordEntry &entry, const QRect &rect, QPainter *painter, const QPalette &palette) const;
    Parts layOutCard(const RecordEntry &entry, const QRect &rect, QPainter *painter, const QPalette &palette) const;
    void layOutGroup(const RecordEntry &entry, const QRect &rect, QPainter *painter, const QPalette &palette,
                     Parts &parts) const;
    int drawTag(QPainter *painter, const RecordTag &tag, int x, int centreY, int pixelSize) const;
    void drawIcon(QPainter *painter, LineIcon icon, const QColor &color, int size, QPoint topLeft) const;
    QSize markSize(const RecordEntry &entry) const;
    bool narrowRows() const;
    int fullWidth() const;

    QListView *_view;
    bool _grid = false;
    QSize _cardSize{180, 170};
    RecordMarkPainter _markPainter;
    mutable QHash<QString, QPixmap> _icons;
};
