/*
 * Shows a list of records as cards in a grid or as full-width rows, or an empty state when there
 * are none. The panel pulls its rows and texts from the source's callbacks on each render, which a
 * change in a watched notifier, the layout setting or the language sets off. It then hands the
 * rows to a single widget that paints them all itself and derives its height from their count and
 * its width, so that the scroll area knows how far to scroll.
 */
#include "features/home/record_list_panel.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Painting and height calculation share these sizes; a size changed in only one of the two would
// cut off the last line or leave a gap below it.
constexpr int kPadding = 20;
constexpr int kCardGap = 12;
constexpr int kCardHeight = 72;
constexpr int kRowHeight = 52;
constexpr int kMinRecordCardWidth = 240;

} // namespace

// The records drawn as cards or rows; its height follows the count and the width.
class RecordCards : public QWidget {
public:
    RecordCards(LineIcon icon, QWidget *parent = nullptr) : QWidget(parent), _icon(icon) {}

    // Takes the new rows and layout together, because the height depends on both, and then asks
    // for a new geometry and a repaint.
    void setRows(QList<RecordRow> rows, bool grid)
    {
        _rows = std::move(rows);
        _grid = grid;
        updateGeometry();
        // The scroll area resizes this widget to its viewport but not below its minimum, so the
        // minimum height is what makes a long list scroll.
        setMinimumHeight(heightFor(width()));
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    // A new width can change the column count and with it the height: seven cards need 280 pixels
    // at width 800 (three columns) but 616 at width 500 (one column).
    void resizeEvent(QResizeEvent *) override { setMinimumHeight(heightFor(width())); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &p = palette();
        QFont titleFont = font();
        titleFont.setPixelSize(14);
        titleFont.setWeight(QFont::DemiBold);
        QFont subtitleFont = font();
        subtitleFont.setPixelSize(12);
        const int columns = columnsFor(width());
        // What is left after the padding and the gaps is shared equally. At width 800 with three
        // columns that is (800 - 40 - 24) / 3 = 245.
        const int cellWidth = (width() - 2 * kPadding - (columns - 1) * kCardGap) / columns;
        const int cellHeight = _grid ? kCardHeight : kRowHeight;
        QColor tint = brand::kAccent;
        tint.setAlpha(30);
        for (int i = 0; i < _rows.size(); ++i) {
            const QRect cell(kPadding + (i % columns) * (cellWidth + kCardGap), kPadding + (i / columns) * (cellHeight + (_grid ? kCardGap : 6)),
                             cellWidth, cellHeight);
            QPainterPath card;
            // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp
            // under antialiasing.
            card.addRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter.fillPath(card, p.color(QPalette::AlternateBase));
            painter.setPen(QPen(p.color(QPalette::Mid), 1));
            painter.drawPath(card);
            const QRect badge(cell.left() + 14, cell.center().y() - 18, 36, 36);
            QPainterPath round;
            round.addRoundedRect(badge, 9, 9);
            painter.fillPath(round, tint);
            // Taking 9 off each side of the 36-pixel badge leaves 18, the size the icon is made
            // for.
            lineIcon(_icon, brand::kAccent, 18).paint(&painter, badge.adjusted(9, 9, -9, -9));
            const int textLeft = badge.right() + 12;
            const int textWidth = cell.right() - 14 - textLeft;
            const RecordRow &row = _rows.at(i);
            painter.setPen(p.color(QPalette::WindowText));
            painter.setFont(titleFont);
            // Without a subtitle the title takes the full cell height and is centred in it; with
            // one, the two lines sit above and below the cell's middle.
            const bool twoLines = !row.subtitle.isEmpty();
            const QRect titleRect(textLeft, twoLines ? cell.center().y() - 19 : cell.top(), textWidth,
                                  twoLines ? 20 : cell.height());
            painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetrics(titleFont).elidedText(row.title, Qt::ElideRight, textWidth));
            if (twoLines) {
                painter.setPen(p.color(QPalette::PlaceholderText));
                painter.setFont(subtitleFont);
                painter.drawText(QRect(textLeft, cell.center().y() + 1, textWidth, 18), Qt::AlignVCenter | Qt::AlignLeft,
                                 QFontMetrics(subtitleFont).elidedText(row.subtitle, Qt::ElideRight, textWidth));
            }
        }
    }

private:
    int columnsFor(int width) const
    {
        if (!_grid)
            return 1;
        // One gap is added to the width because n cards have only n - 1 gaps between them. Width
        // 800 gives 772 / 252 = 3 columns; width 200 gives 0, which max raises to one.
        return std::max(1, (width - 2 * kPadding + kCardGap) / (kMinRecordCardWidth + kCardGap));
    }
    int heightFor(int width) const
    {
        // Returning early keeps the padding and a negative gap count out of the height of an empty
        // list.
        if (_rows.isEmpty())
            return 0;
        const int columns = columnsFor(width);
        // Rounds up so that a part-filled last line counts: seven records in three columns make (7
        // + 2) / 3 = 3 lines.
        const int lines = int((_rows.size() + columns - 1) / columns);
        const int cellHeight = _grid ? kCardHeight : kRowHeight;
        return 2 * kPadding + lines * cellHeight + (lines - 1) * (_grid ? kCardGap : 6);
    }

    LineIcon _icon;
    QList<RecordRow> _rows;
    bool _grid = true;
};

// The cards take their icon from _source, as the parameter has already been moved from; _source
// must therefore be declared before _cards in the class.
RecordListPanel::RecordListPanel(Source source, ViewLayoutNotifier &layout, QWidget *parent)
    : QWidget(parent),
      _source(std::move(source)),
      _layout(layout),
      _empty(new QWidget),
      _emptyIcon(new QLabel),
      _emptyTitle(new QLabel),
      _emptyHint(new QLabel),
      _scroll(new QScrollArea),
      _cards(new RecordCards(_source.icon))
{
    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    auto *emptyLayout = new QVBoxLayout(_empty);
    emptyLayout->setSpacing(10);
    // One part of stretch above and two below place the empty state above the middle of the panel.
    emptyLayout->addStretch(1);
    QColor tint = brand::kAccent;
    tint.setAlpha(28);
    _emptyIcon->setFixedSize(64, 64);
    _emptyIcon->setAlignment(Qt::AlignCenter);
    _emptyIcon->setPixmap(lineIcon(_source.icon, brand::kAccent, 28).pixmap(28, 28));
    // The radius is half of the fixed 64-pixel size, which makes the background a circle.
    _emptyIcon->setStyleSheet(QStringLiteral("background: rgba(99, 102, 241, 28); border-radius: 32px;"));
    emptyLayout->addWidget(_emptyIcon, 0, Qt::AlignHCenter);
    _emptyTitle->setObjectName(QStringLiteral("emptyStateTitle"));
    _emptyTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = _emptyTitle->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    _emptyTitle->setFont(titleFont);
    emptyLayout->addWidget(_emptyTitle);
    _emptyHint->setAlignment(Qt::AlignCenter);
    _emptyHint->setWordWrap(true);
    _emptyHint->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(_emptyHint);
    emptyLayout->addStretch(2);
    layoutBox->addWidget(_empty);
    // The scroll area becomes the owner of the cards widget, which was created without a parent.
    _scroll->setWidget(_cards);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns this property on, so it has to be switched off afterwards for the panel's
    // background to show through.
    _cards->setAutoFillBackground(false);
    layoutBox->addWidget(_scroll);
    for (Notifier *watched : _source.watched)
        connect(watched, &Notifier::changed, this, &RecordListPanel::render);
    connect(&_layout, &Notifier::changed, this, &RecordListPanel::render);
    // Nothing else in the constructor calls render(), and the source's texts are fetched again on
    // each call.
    followLocale(this, [this] { render(); });
}

// Answers from the rows of the last render and does not ask the source again.
bool RecordListPanel::showsEmptyState() const
{
    return _rows.isEmpty();
}

void RecordListPanel::render()
{
    // The rows and emptyHint callbacks may be left unset, giving no records and no hint.
    // emptyTitle is called without a check, so a source has to provide it.
    _rows = _source.rows ? _source.rows() : QList<RecordRow>{};
    _emptyTitle->setText(_source.emptyTitle());
    _emptyHint->setText(_source.emptyHint ? _source.emptyHint() : QString());
    _emptyHint->setVisible(!_emptyHint->text().isEmpty());
    // The empty state and the list are shown in turn, never both.
    _empty->setVisible(_rows.isEmpty());
    _scroll->setVisible(!_rows.isEmpty());
    // Any layout value other than "list" counts as the grid.
    _cards->setRows(_rows, _layout.state() != QLatin1String("list"));
}
