/*
 * Measures and paints the panel's section headers, placeholder lines and profiles, the latter as
 * full-width rows or as fixed-size cards. The panel sets the grid flag and the right to manage;
 * size, painting and the menu glyph all follow from these two and the row's kind. The glyph's
 * rectangle comes from one function that the panel also uses to test clicks, so what is drawn and
 * what reacts stay in the same place. The index must belong to a DatabasePanelModel, as the code
 * casts to it without a check.
 */
#include "features/database_workspace/panel/database_panel_delegate.h"

#include "features/database_workspace/panel/database_panel_model.h"
#include "features/database_workspace/panel/database_panel_style.h"
#include "l10n/localization_scope.h"
#include "ui/line_icons.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kSharedGreen(QStringLiteral("#51CF66"));
constexpr int kMoreSize = 28;

LineIcon engineIcon(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::sqlite:
        return LineIcon::Clipboard;
    case DatabaseEngine::redis:
        return LineIcon::Activity;
    case DatabaseEngine::mongodb:
        return LineIcon::Code;
    // Engines without an icon of their own share the general database icon.
    default:
        return LineIcon::Database;
    }
}

// A tinted pill; answers its width.
int drawPill(QPainter *painter, const QPoint &topLeft, const QString &text, const QColor &color, bool fromRight = false)
{
    QFont font = painter->font();
    font.setPixelSize(11);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Leaves 7 px on each side of the text: a 40 px label makes a 54 px pill.
    const int width = metrics.horizontalAdvance(text) + 14;
    // With fromRight, the given x is the pill's right edge: x 300 and width 54 put its left edge
    // at 246. Pills can thus be stacked leftwards before their widths are known.
    const QRect pill(fromRight ? topLeft.x() - width : topLeft.x(), topLeft.y(), width, 20);
    QColor fill = color;
    fill.setAlphaF(0.15);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(pill, 10, 10);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
    return width;
}

// Measures with the same font it draws with, so the text is cut where the rectangle really ends.
// Save and restore keep the font and pen from reaching the next item.
void drawElided(QPainter *painter, const QRect &rect, const QString &text, const QColor &color, bool bold = false,
                int pixelSize = 13)
{
    QFont font = painter->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
    painter->restore();
}

void drawIcon(QPainter *painter, LineIcon icon, const QColor &color, const QRect &rect)
{
    lineIcon(icon, color, rect.width()).paint(painter, rect);
}

} // namespace

DatabasePanelDelegate::DatabasePanelDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}

// Takes off the spacing on both sides and one spare pixel: a 400 px viewport with spacing 3 gives
// 393. It does not go below 200, so a very narrow panel scrolls or clips instead of squeezing the
// content.
int DatabasePanelDelegate::lineWidth() const
{
    return qMax(200, _view->viewport()->width() - 2 * _view->spacing() - 1);
}

// A profile has at least the open entry in its menu, so it always shows the glyph. A header's menu
// only edits or deletes, which needs the right to manage and a real group, known by an id of 0 or
// more.
bool DatabasePanelDelegate::hasMenu(const QModelIndex &index) const
{
    const auto kind = DatabasePanelRow::Kind(index.data(DatabasePanelModel::KindRole).toInt());
    if (kind == DatabasePanelRow::Profile)
        return true;
    if (kind != DatabasePanelRow::Header)
        return false;
    const auto *model = static_cast<const DatabasePanelModel *>(index.model());
    return _canManage && model->row(index.row()).group.id >= 0;
}

// The glyph sits at a card's top right corner but in the vertical middle of rows and headers. For
// a 44 px row at y 0 the centre is 21, so the square starts at y 7.
QRect DatabasePanelDelegate::moreRect(const QModelIndex &index, const QRect &itemRect) const
{
    const auto kind = DatabasePanelRow::Kind(index.data(DatabasePanelModel::KindRole).toInt());
    if (_grid && kind == DatabasePanelRow::Profile)
        return QRect(itemRect.right() - kMoreSize - 6, itemRect.top() + 8, kMoreSize, kMoreSize);
    return QRect(itemRect.right() - kMoreSize - 6, itemRect.center().y() - kMoreSize / 2, kMoreSize, kMoreSize);
}

// Headers and placeholders take the full width in the grid too, so cards of different sections
// never share a line.
QSize DatabasePanelDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto kind = DatabasePanelRow::Kind(index.data(DatabasePanelModel::KindRole).toInt());
    switch (kind) {
    case DatabasePanelRow::Header:
        return {lineWidth(), 38};
    case DatabasePanelRow::Empty:
        return {lineWidth(), 30};
    case DatabasePanelRow::Profile:
        break;
    }
    return _grid ? QSize(kCardWidth, kCardHeight) : QSize(lineWidth(), 44);
}

void DatabasePanelDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const DatabasePanelModel *>(index.model());
    const DatabasePanelRow &row = model->row(index.row());
    const QPalette &palette = option.palette;
    const QColor text = palette.color(QPalette::Text);
    const QColor muted = palette.color(QPalette::PlaceholderText);
    const QRect r = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool current = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    // The keyboard's entry carries the accent ring, as in the app's other lists: a tint
    // alone reads as a hover.
    const bool focused = (option.state & QStyle::State_HasFocus) && _view->hasFocus();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.kind == DatabasePanelRow::Empty) {
        drawElided(painter, r.adjusted(40, 0, -8, 0), index.data().toString(), muted, false, 12);
        // This early return needs its own restore to balance the save above.
        painter->restore();
        return;
    }
    const bool card = _grid && row.kind == DatabasePanelRow::Profile;
    QColor tint = text;
    // Fully transparent unless hovered or current. A plain row then skips its background
    // altogether, while a card is still drawn for its border.
    tint.setAlphaF(hovered || current ? 0.07 : 0.0);
    if (card) {
        QColor border = text;
        border.setAlphaF(current ? 0.45 : 0.14);
        painter->setPen(focused ? QPen(kDatabaseAccent, 2) : QPen(border, 1));
        painter->setBrush(tint);
        painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 10, 10);
    } else if (tint.alphaF() > 0) {
        painter->setPen(focused ? QPen(kDatabaseAccent, 1.5) : QPen(Qt::NoPen));
        painter->setBrush(tint);
        painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 8, 8);
    }
    if (row.kind == DatabasePanelRow::Header) {
        drawIcon(painter, row.collapsed ? LineIcon::ChevronRight : LineIcon::ChevronDown, muted,
                 QRect(r.left() + 6, r.center().y() - 8, 16, 16));
        drawIcon(painter, LineIcon::Folder, QColor(row.group.color), QRect(r.left() + 28, r.center().y() - 9, 18, 18));
        QFont font = painter->font();
        font.setPixelSize(13);
        font.setBold(true);
        // Long names stop at half the row so the count beside them stays visible: in a 400 px row
        // a 300 px name gets 200, a 120 px one gets 122.
        const int nameWidth = qMin(QFontMetrics(font).horizontalAdvance(row.group.name) + 2, r.width() / 2);
        drawElided(painter, QRect(r.left() + 54, r.top(), nameWidth, r.height()), row.group.name, text, true);
        drawElided(painter, QRect(r.left() + 62 + nameWidth, r.top(), 60, r.height()), QString::number(row.count), muted,
                   false, 12);
    } else if (card) {
        drawIcon(painter, engineIcon(row.profile.engine), kDatabaseAccent, QRect(r.left() + 14, r.top() + 14, 22, 22));
        // The pills are laid out leftwards from the glyph. With the edge at 300, a 54 px engine
        // pill moves it to 240, where the shared pill ends.
        int right = moreRect(index, r).left() - 4;
        right -= drawPill(painter, QPoint(right, r.top() + 12), database_engine::label(row.profile.engine), kDatabaseAccent, true) + 6;
        if (row.profile.isShared)
            drawPill(painter, QPoint(right, r.top() + 12), l10n().shared(), kSharedGreen, true);
        drawElided(painter, QRect(r.left() + 14, r.bottom() - 56, r.width() - 28, 22), row.profile.name, text, true, 14);
        drawElided(painter, QRect(r.left() + 14, r.bottom() - 32, r.width() - 28, 20), row.profile.addressLabel(), muted,
                   false, 12);
    } else {
        int x = r.left() + (row.inGroup ? 36 : 12);
        drawIcon(painter, engineIcon(row.profile.engine), kDatabaseAccent, QRect(x, r.center().y() - 9, 18, 18));
        x += 28;
        drawElided(painter, QRect(x, r.top(), 200, r.height()), row.profile.name, text, true);
        // The name's column is fixed, whatever its length, so the engine pills of equally indented
        // rows line up.
        x += 210;
        x += drawPill(painter, QPoint(x, r.center().y() - 10), database_engine::label(row.profile.engine), kDatabaseAccent) + 6;
        if (row.profile.isShared)
            x += drawPill(painter, QPoint(x, r.center().y() - 10), l10n().shared(), kSharedGreen) + 6;
        const int end = moreRect(index, r).left() - 8;
        // The address takes what is left before the glyph and is dropped when there are 8 px or
        // fewer: with the end at 300, an x of 292 draws none.
        if (end > x + 8)
            drawElided(painter, QRect(x + 6, r.top(), end - x - 6, r.height()), row.profile.addressLabel(), muted, false,
                       12);
    }
    // The icon is inset by 5 px on each side, so 18 px are drawn inside a 28 px target that is
    // easier to hit.
    if (hasMenu(index))
        drawIcon(painter, LineIcon::MoreVertical, muted, moreRect(index, r).adjusted(5, 5, -5, -5));
    painter->restore();
}
