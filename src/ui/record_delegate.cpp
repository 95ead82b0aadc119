/*
 * Measures, paints and explains the entries of a record list, either as rows or as cards in a
 * grid. sizeHint decides the rectangle the view gives an entry, and the layOut functions divide
 * that rectangle. They run with a painter to draw and with a null painter only to compute the
 * Parts, so painted places and the places used for tooltips come from the same arithmetic. A
 * position must therefore advance in the same way whether or not there is a painter.
 */
#include "ui/record_delegate.h"

#include "ui/plain_label.h"
#include "ui/record_list_model.h"

#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int kRowHeight = 32;
constexpr int kNarrowRowHeight = 52;
constexpr int kGroupHeight = 34;
constexpr int kNoteHeight = 28;
constexpr int kBreakHeight = 12; // cards: one more gap between the groups and the rest
constexpr int kCardGap = 6; // around each card, so two cards stand 12 apart
constexpr int kMoreSize = 26;
constexpr int kActionSize = 28;
constexpr int kTitleWidth = 240;
const QColor kRecordAccent(QStringLiteral("#6366F1"));

QFont sizedFont(const QFont &base, int pixelSize, bool bold = false)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QFont monoFont(int pixelSize)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

QColor dimColor(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

// Draws the text cut to the box's width, vertically centred; answers the width it took.
int drawText(QPainter *painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
             Qt::Alignment align = Qt::AlignLeft)
{
    // The text is elided before the painter is looked at, so a measuring call answers the same
    // width as a drawing one. A text 80 wide in a box of 50 is cut and counts for at most 50.
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, box.width()));
    if (painter) {
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
    return std::min(box.width(), metrics.horizontalAdvance(shown));
}

// The more button's dots (drawn, not a widget): three in a column.
void drawMore(QPainter *painter, const QRect &box, const QColor &color)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const QPointF centre = QRectF(box).center();
    // The centres lie 5 apart with a radius of 1.6, so the column is 13.2 high and fits the
    // 26-pixel button box.
    for (int i = -1; i <= 1; ++i)
        painter->drawEllipse(centre + QPointF(0, i * 5), 1.6, 1.6);
}

} // namespace

// Splits a text into at most two lines for a card. The first line ends at the first newline, or
// earlier if it is too wide; whatever remains is joined into the second, which is elided. With
// room for 12 characters, "alpha beta gamma" gives cut 12, the last space up to there is at 10,
// and the lines are "alpha beta" and "gamma".
QStringList recordCardLines(const QString &text, const QFontMetrics &metrics, int width)
{
    QString first = text.section(QLatin1Char('\n'), 0, 0);
    QString rest = text.section(QLatin1Char('\n'), 1);
    if (metrics.horizontalAdvance(first) > width) {
        int cut = int(first.size());
        while (cut > 0 && metrics.horizontalAdvance(first.left(cut)) > width)
            --cut;
        // At the last space that fits, so an address or a word stays whole.
        const qsizetype space = first.lastIndexOf(QLatin1Char(' '), cut);
        // A space at position 0 does not count, since breaking there would leave the first line
        // empty. Without a usable space the word is cut at the last character that fits.
        const int breakAt = space > 0 ? int(space) : cut;
        rest = first.mid(breakAt).trimmed() + (rest.isEmpty() ? QString() : QStringLiteral(" ") + rest);
        first = first.left(breakAt).trimmed();
    }
    // Further newlines become spaces, otherwise the second line would spread over more lines than
    // the box has room for.
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (rest.isEmpty())
        return {first};
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
}

RecordDelegate::RecordDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}

// The width of the whole window decides, not that of the list, so a list in a slim side panel of a
// wide window keeps single-line rows. sizeHint and layOutRow both ask here and must get the same
// answer, or the content would not match the row's height.
bool RecordDelegate::narrowRows() const
{
    return _view->window()->width() < 768;
}

// The lower bound of 100 keeps size hints usable while the viewport is still very small.
int RecordDelegate::fullWidth() const
{
    return std::max(100, _view->viewport()->width() - 1);
}

// The cast is unchecked: the index must come straight from a RecordListModel, not from a proxy
// placed in front of it. The same holds for paint and helpEvent.
QSize RecordDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = static_cast<const RecordListModel *>(index.model());
    const RecordEntry &entry = model->entry(index.row());
    switch (entry.kind) {
    case RecordEntry::Kind::Group:
        return {fullWidth(), kGroupHeight};
    case RecordEntry::Kind::Note:
        return {fullWidth(), kNoteHeight};
    case RecordEntry::Kind::Break:
        // A break separates only cards; in the list it stays an entry of height 0, so row numbers
        // remain those of the model.
        return {fullWidth(), _grid ? kBreakHeight : 0};
    case RecordEntry::Kind::Record:
        break;
    }
    if (!_grid)
        return {fullWidth(), narrowRows() ? kNarrowRowHeight : kRowHeight};
    // A cell is the card plus its gap on both sides, so a card 200 wide takes a cell of 212. In a
    // window under 500 wide each card fills a line of its own.
    const int width = _view->window()->width() < 500 ? fullWidth() : _cardSize.width() + 2 * kCardGap;
    return {width, _cardSize.height() + 2 * kCardGap};
}

// Gives the clickable and hoverable areas of an entry. The rectangle must be the one the entry is
// painted in, since all parts are in its coordinates.
RecordDelegate::Parts RecordDelegate::parts(const RecordEntry &entry, const QRect &rect) const
{
    return layOut(entry, rect, nullptr, _view->palette());
}

void RecordDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const RecordListModel *>(index.model());
    const RecordEntry &entry = model->entry(index.row());
    if (entry.kind == RecordEntry::Kind::Break)
        return;
    // The layout functions leave pen, brush and font changed, so the state is saved here and
    // restored after them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    // The view may keep a current entry after losing the focus; asking the view too hides the
    // focus frame then.
    const bool focused = (option.state & QStyle::State_HasFocus) && _view->hasFocus();
    QColor fill = kRecordAccent;
    fill.setAlpha(selected ? 44 : 24);
    if (entry.isRecord() && _grid) {
        // The half-pixel inset puts a one-pixel outline on pixel centres, so antialiasing does not
        // smear it over two pixels.
        const QRectF card = QRectF(option.rect.adjusted(kCardGap, kCardGap, -kCardGap, -kCardGap)).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setBrush(option.palette.color(QPalette::AlternateBase));
        painter->setPen(QPen(hovered || selected || focused ? kRecordAccent : option.palette.color(QPalette::Mid),
                             focused ? 2 : 1));
        painter->drawRoundedRect(card, 10, 10);
    } else if (entry.kind != RecordEntry::Kind::Note) {
        const QRectF row = QRectF(option.rect).adjusted(1, 1, -1, -1);
        painter->setPen(focused ? QPen(kRecordAccent, 1.5) : Qt::NoPen);
        painter->setBrush(hovered || selected ? fill : QColor(Qt::transparent));
        if (focused || hovered || selected)
            painter->drawRoundedRect(row, 6, 6);
    }
    // The content is drawn last, over the background and frame.
    layOut(entry, option.rect, painter, option.palette);
    painter->restore();
}

// Sends an entry to the layout of its kind. Parts that a kind does not set stay null rectangles,
// which contain no point and so never match the mouse.
RecordDelegate::Parts RecordDelegate::layOut(const RecordEntry &entry, const QRect &rect, QPainter *painter,
                                              const QPalette &palette) const
{
    Parts parts;
    switch (entry.kind) {
    case RecordEntry::Kind::Group:
        layOutGroup(entry, rect, painter, palette, parts);
        return parts;
    case RecordEntry::Kind::Note:
        parts.title = rect.adjusted(32 + entry.indent, 0, -8, 0);
        drawText(painter, parts.title, entry.title, sizedFont(_view->font(), 12), dimColor(palette));
        return parts;
    case RecordEntry::Kind::Break:
        return parts;
    case RecordEntry::Kind::Record:
        break;
    }
    return _grid ? layOutCard(entry, rect, painter, palette) : layOutRow(entry, rect, painter, palette);
}

// Works inwards from both ends: x moves right past the chevron and icon, while right moves left
// past the menu button. The title gets what is left between them, and the count follows directly
// after it.
void RecordDelegate::layOutGroup(const RecordEntry &entry, const QRect &rect, QPainter *painter, const QPalette &palette,
                                 Parts &parts) const
{
    const int centre = rect.center().y();
    int x = rect.left() + 8;
    drawIcon(painter, entry.collapsed ? LineIcon::ChevronRight : LineIcon::ChevronDown, dimColor(palette), 14,
             {x, centre - 7});
    x += 14 + 8;
    drawIcon(painter, entry.icon, entry.iconColor, 16, {x, centre - 8});
    x += 16 + 8;
    int right = rect.right() - 6;
    if (entry.hasMenu) {
        // QRect::right() is the last pixel inside, hence the + 1: with right at 293 the box starts
        // at 268 and its 26 pixels end at 293 again.
        parts.more = QRect(right - kMoreSize + 1, centre - kMoreSize / 2, kMoreSize, kMoreSize);
        right = parts.more.left() - 4;
    }
    const QFont small = sizedFont(_view->font(), 12);
    const QString count = QString::number(entry.count);
    const int countWidth = QFontMetrics(small).horizontalAdvance(count);
    const QFont bold = sizedFont(_view->font(), 13, true);
    // The count keeps its room and a long title is elided instead. In a 300-wide row at 0 with a
    // menu, x is 54 and right is 264; a count 14 wide leaves the title at most 264 - 54 - 14 - 8 =
    // 188.
    const int titleWidth = std::min(QFontMetrics(bold).horizontalAdvance(entry.title) + 2, right - x - countWidth - 8);
    parts.title = QRect(x, rect.top(), titleWidth, rect.height());
    drawText(painter, parts.title, entry.title, bold, palette.color(QPalette::WindowText));
    drawText(painter, QRect(parts.title.right() + 9, rect.top(), countWidth + 2, rect.height()), count, small,
             dimColor(palette));
    if (painter && entry.hasMenu)
        drawMore(painter, parts.more, dimColor(palette));
}

// Lays a record out as one line, or as two when rows are narrow. The right edge is reserved first,
// for the menu button and then the action, because the widths of title and subtitle depend on what
// remains. The vertical centre serves the icon and buttons in both forms; only the texts, tags and
// badges change line.
RecordDelegate::Parts RecordDelegate::layOutRow(const RecordEntry &entry, const QRect &rect, QPainter *painter,
                                                 const QPalette &palette) const
{
    Parts parts;
    const bool narrow = narrowRows();
    const int centre = rect.center().y();
    const int firstLine = narrow ? rect.top() + 16 : centre;
    const int secondLine = rect.top() + 36;
    const QColor text = palette.color(QPalette::WindowText);
    const QFont small = entry.monoSubtitle ? monoFont(12) : sizedFont(_view->font(), 12);
    const QFont bold = sizedFont(_view->font(), 13, true);
    int x = rect.left() + 8 + entry.indent;
    int right = rect.right() - 4;
    if (entry.hasMenu) {
        parts.more = QRect(right - kMoreSize + 1, centre - kMoreSize / 2, kMoreSize, kMoreSize);
        right = parts.more.left() - 2;
    }
    // The action stands left of the menu button, or moves to the edge when there is no menu.
    if (entry.action) {
        parts.action = QRect(right - kActionSize + 1, centre - kActionSize / 2, kActionSize, kActionSize);
        right = parts.action.left() - 4;
    }
    if (entry.dot) {
        if (painter) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(*entry.dot);
            painter->drawEllipse(QRectF(x, centre - 4, 8, 8));
        }
        x += 8 + 10;
    }
    drawIcon(painter, entry.icon, entry.iconColor, 16, {x, centre - 8});
    x += 16 + 8;
    if (entry.leadTag)
        x = drawTag(painter, *entry.leadTag, x, firstLine, 10) + 8;
    // Badges stand at the right of a wide row and after the subtitle of a narrow one.
    int badgesWidth = 0;
    // At x = 0 and without a painter drawTag answers just the tag's width, so this adds up the
    // room before anything is placed.
    for (const RecordTag &badge : entry.badges)
        badgesWidth += drawTag(nullptr, badge, 0, 0, 9) + 4;
    // In a wide row the badges take their room from the whole line. In a narrow one they share
    // only the second line, so the title may run up to the buttons and the subtitle gives way
    // below.
    const int lineEnd = narrow ? right : right - badgesWidth - 4;
    const int titleWidth = std::min({QFontMetrics(bold).horizontalAdvance(entry.title) + 2, kTitleWidth, lineEnd - x});
    parts.title = QRect(x, firstLine - 10, titleWidth, 20);
    drawText(painter, parts.title, entry.title, bold, text);
    x = parts.title.right() + 9;
    for (const RecordTag &tag : entry.tags)
        x = drawTag(painter, tag, x, firstLine, 11) + 6;
    // x moves on even when nothing is painted; otherwise the subtitle's tooltip area would lie
    // left of the text drawn.
    if (const QSize mark = markSize(entry); mark.isValid()) {
        if (painter)
            _markPainter.paint(*painter, QRect(QPoint(x, firstLine - mark.height() / 2), mark), entry.mark);
        x += mark.width() + 8;
    }
    const int subtitleLeft = narrow ? parts.title.left() : x;
    const int subtitleLine = narrow ? secondLine : centre;
    const int subtitleRoom = (narrow ? lineEnd - badgesWidth : lineEnd) - subtitleLeft - 4;
    const int subtitleWidth = std::min(QFontMetrics(small).horizontalAdvance(entry.subtitle) + 2, subtitleRoom);
    // When tags and title have used up the line the room is negative; clamped to 0, the subtitle
    // is an empty rectangle that draws nothing and matches no point.
    parts.subtitle = QRect(subtitleLeft, subtitleLine - 9, std::max(0, subtitleWidth), 18);
    drawText(painter, parts.subtitle, entry.subtitle, small, dimColor(palette));
    int badgeX = narrow ? parts.subtitle.right() + 9 : right - badgesWidth;
    for (const RecordTag &badge : entry.badges)
        badgeX = drawTag(painter, badge, badgeX, subtitleLine, 9) + 4;
    if (painter && entry.action) {
        QColor color = entry.action->color;
        if (!entry.action->enabled)
            color.setAlpha(110);
        // center() rounds down to 13 pixels from the left of the 28-pixel box, so taking off 7
        // leaves 6 pixels on each side of the 16-pixel icon.
        drawIcon(painter, entry.action->icon, color, 16, parts.action.center() - QPoint(7, 7));
    }
    if (painter && entry.hasMenu)
        drawMore(painter, parts.more, dimColor(palette));
    return parts;
}

// Lays a record out as a card, from top to bottom: a status line with the menu button, then lead
// tag, icon, title with tags, subtitle, details and badges, centred. y moves on only for what is
// present, so later lines close up. The card's height comes from _cardSize and not from this
// content, so a taller step here needs room there.
RecordDelegate::Parts RecordDelegate::layOutCard(const RecordEntry &entry, const QRect &rect, QPainter *painter,
                                                  const QPalette &palette) const
{
    Parts parts;
    const QRect card = rect.adjusted(kCardGap, kCardGap, -kCardGap, -kCardGap);
    const QRect inner = card.adjusted(10, 8, -6, -12);
    const QColor text = palette.color(QPalette::WindowText);
    const QFont small = sizedFont(_view->font(), 12);
    const QFont bold = sizedFont(_view->font(), 14, true);
    const int middle = card.center().x();
    if (entry.hasMenu) {
        parts.more = QRect(inner.right() - kMoreSize + 1, inner.top(), kMoreSize, kMoreSize);
        if (painter)
            drawMore(painter, parts.more, dimColor(palette));
    }
    int topX = inner.left();
    const int topLine = inner.top() + kMoreSize / 2;
    if (entry.dot) {
        if (painter) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(*entry.dot);
            painter->drawEllipse(QRectF(topX, topLine - 4, 8, 8));
        }
        topX += 8 + 6;
    }
    if (!entry.status.isEmpty())
        topX += drawText(painter, QRect(topX, topLine - 9, inner.width() / 2, 18), entry.status, small, dimColor(palette)) + 6;
    // The mark is the last thing on the top line and is not among the parts, so without a painter
    // it can be skipped whole.
    if (const QSize mark = markSize(entry); mark.isValid() && painter)
        _markPainter.paint(*painter, QRect(QPoint(topX, topLine - mark.height() / 2), mark), entry.mark);
    int y = inner.top() + kMoreSize + 4;
    if (entry.leadTag) {
        // The tag is measured first because centring needs its width before its left edge is
        // known.
        const int width = drawTag(nullptr, *entry.leadTag, 0, 0, 11);
        drawTag(painter, *entry.leadTag, middle - width / 2, y + 9, 11);
        y += 18 + 4;
    }
    drawIcon(painter, entry.icon, entry.iconColor, 30, {middle - 15, y});
    y += 30 + 8;
    int tagsWidth = 0;
    for (const RecordTag &tag : entry.tags)
        tagsWidth += drawTag(nullptr, tag, 0, 0, 11) + 6;
    const int titleWidth = std::min(QFontMetrics(bold).horizontalAdvance(entry.title) + 2, inner.width() - 8 - tagsWidth);
    // Title and tags are centred as one group. With a title of 100 and tags of 40, the title
    // starts 70 left of the middle and not 50.
    int x = middle - (titleWidth + tagsWidth) / 2;
    parts.title = QRect(x, y, titleWidth, 20);
    drawText(painter, parts.title, entry.title, bold, text, Qt::AlignHCenter);
    x = parts.title.right() + 7;
    for (const RecordTag &tag : entry.tags)
        x = drawTag(painter, tag, x, y + 10, 11) + 6;
    y += 20 + 4;
    if (entry.monoSubtitle) {
        // Commands and forwarding targets: up to two lines in a box, not cut at the first.
        const QFont mono = monoFont(11);
        const QFontMetrics metrics(mono);
        // The box has the height of two lines even if the text fills one, so what follows stays at
        // the same place from card to card. The 10 extra pixels are the 5 above and below the
        // text; the 12 taken off its width are the 6 on each side.
        const QRect box(card.left() + 8, y, card.width() - 16, 2 * metrics.height() + 10);
        const QStringList lines = recordCardLines(entry.subtitle, metrics, box.width() - 12);
        parts.subtitle = box;
        if (painter) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Base));
            painter->drawRoundedRect(QRectF(box), 4, 4);
            painter->setFont(mono);
            painter->setPen(text);
            painter->drawText(box.adjusted(6, 5, -6, -5), Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
        }
        y += box.height() + 4;
    } else if (!entry.subtitle.isEmpty()) {
        parts.subtitle = QRect(inner.left(), y, inner.width(), 16);
        drawText(painter, parts.subtitle, entry.subtitle, small, dimColor(palette), Qt::AlignHCenter);
        y += 16 + 2;
    }
    for (const QString &detail : entry.details) {
        drawText(painter, QRect(inner.left(), y, inner.width(), 16), detail, small, dimColor(palette), Qt::AlignHCenter);
        y += 16 + 2;
    }
    if (!entry.badges.isEmpty()) {
        int width = 0;
        for (const RecordTag &badge : entry.badges)
            width += drawTag(nullptr, badge, 0, 0, 10) + 4;
        // As in the list, the badges are summed without a painter first, here to find where the
        // centred group begins.
        int badgeX = middle - width / 2;
        for (const RecordTag &badge : entry.badges)
            badgeX = drawTag(painter, badge, badgeX, y + 9, 10) + 4;
    }
    return parts;
}

// Draws a tag, or only measures it without a painter, and answers the x just after its right edge
// so that calls can be chained. A text 30 wide gets 6 pixels on each side: at x = 100 the answer
// is 142, and at x = 0 it is the width, 42.
int paintRecordTag(QPainter *painter, const QFont &base, const RecordTag &tag, int x, int centreY, int pixelSize)
{
    const QFont font = sizedFont(base, pixelSize, true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(tag.text) + 12;
    if (painter) {
        const QRectF box(x + 0.5, centreY - metrics.height() / 2.0 - 1, width - 1, metrics.height() + 2);
        QColor tint = tag.color;
        // One colour serves both styles: faint as a filling, stronger as an outline, and unchanged
        // for the text.
        tint.setAlpha(tag.filled ? 40 : 150);
        painter->setPen(tag.filled ? QPen(Qt::NoPen) : QPen(tint, 1));
        painter->setBrush(tag.filled ? tint : QColor(Qt::transparent));
        painter->drawRoundedRect(box, 4, 4);
        painter->setFont(font);
        painter->setPen(tag.color);
        painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, tag.text);
    }
    return x + width;
}

int RecordDelegate::drawTag(QPainter *painter, const RecordTag &tag, int x, int centreY, int pixelSize) const
{
    return paintRecordTag(painter, _view->font(), tag, x, centreY, pixelSize);
}

void RecordDelegate::drawIcon(QPainter *painter, LineIcon icon, const QColor &color, int size, QPoint topLeft) const
{
    if (!painter)
        return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The key holds everything the pixmap depends on. The device's pixel ratio is part of it, so a
    // list moved to a screen with another scale gets a sharp icon and not the one rendered before.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(icon)).arg(color.rgba()).arg(size).arg(ratio);
    auto found = _icons.find(key);
    if (found == _icons.end())
        found = _icons.insert(key, lineIcon(icon, color, size).pixmap(QSize(size, size), ratio));
    painter->drawPixmap(topLeft, *found);
}

// Answers an invalid size when the entry has no mark or no size function is set. Callers test
// isValid() before they reserve room or paint.
QSize RecordDelegate::markSize(const RecordEntry &entry) const
{
    if (!entry.mark.isValid() || !_markPainter.size)
        return {};
    return _markPainter.size(entry.mark);
}

bool RecordDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RecordEntry &entry = static_cast<const RecordListModel *>(index.model())->entry(index.row());
    // The parts are computed anew from the current rectangle, so no stored areas can go stale when
    // the list is resized or scrolled.
    const Parts found = parts(entry, option.rect);
    // The first area that holds the mouse and has a text wins. An action without a tooltip falls
    // through to the areas after it.
    const std::pair<QRect, QString> texts[] = {{found.action, entry.action ? entry.action->toolTip : QString()},
                                               {found.subtitle, entry.subtitle},
                                               {found.title, entry.title}};
    for (const auto &[area, text] : texts)
        if (area.contains(event->pos()) && !text.isEmpty()) {
            // Passing the area makes Qt hide the tooltip once the mouse leaves that part, even
            // inside the same entry.
            QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport(), area);
            return true;
        }
    QToolTip::hideText();
    // The event counts as handled even over an empty spot, so no other tooltip is looked up for
    // it.
    return true;
}
