/*
 * Draws each access card of a list view as one painted item, with no child widgets. layOut turns a
 * card, a rectangle and a font into the places of its parts; the height, the painting and the
 * tooltips all come from it, so they agree only while they pass the same width and font. The card
 * itself is read from the index's model, which must be an AccessCardModel, as the casts are
 * unchecked. The focused button and the spinner's angle are state of the delegate that paint
 * merely reads.
 */
#include "features/projects/access_card_delegate.h"

#include "features/projects/access_card_model.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QListView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kCardPad = 14;
constexpr int kCardSpacing = 12; // between two cards
constexpr int kHeaderHeight = 36;
// Fits what paint puts inside: 10 px of padding at the top and bottom, a title line of 18 px, and
// from 20 px down the remaining 30 px for two lines of 12 px text.
constexpr int kStatusBoxHeight = 70;
constexpr int kTileWidth = 180;
constexpr int kTileHeight = 44;
constexpr int kTileGap = 10;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 8;
// Used both for the height layOut reserves and for the lines paint wraps to, so the text can't
// outgrow its place.
constexpr int kStepLines = 2;
// Below this inner width the next step stands above the buttons.
constexpr int kSideBySideWidth = 760;
const QColor kCardAccent(QStringLiteral("#6366F1"));
const QColor kCardDanger(QStringLiteral("#EF4444"));

// Sizes are in pixels because the boxes are; the family and other traits come from the view's
// font.
QFont cardFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// 10 px, the 14 px icon, 6 px, the label and 12 px at the end. paint relies on these sums: it
// starts the label at 10 + 14 + 6 = 30 and gives it the width less 36, which is 6 px more than the
// label needs.
int buttonWidth(const AccessCardButton &button, const QFont &base)
{
    const QFontMetrics metrics(cardFont(base, 12, QFont::DemiBold));
    return 10 + 14 + 6 + metrics.horizontalAdvance(button.label) + 12;
}

// The rows of buttons at a width: each row as wide as it fits, right-aligned later.
QList<QList<int>> buttonRows(const QList<AccessCardButton> &buttons, int width, const QFont &base)
{
    QList<QList<int>> rows;
    int used = 0;
    for (int i = 0; i < int(buttons.size()); ++i) {
        const int w = buttonWidth(buttons.at(i), base);
        // The test on `used` keeps a button wider than the whole area in a row of its own, with no
        // empty row before it. At a width of 200, buttons of 90, 90 and 60 give two rows: 90 + 8 +
        // 90 = 188 fits, another 8 + 60 doesn't.
        if (rows.isEmpty() || (used > 0 && used + kButtonGap + w > width)) {
            rows.append(QList<int>());
            used = 0;
        }
        used += (used > 0 ? kButtonGap : 0) + w;
        rows.last().append(i);
    }
    return rows;
}

int rowWidth(const QList<int> &row, const QList<AccessCardButton> &buttons, const QFont &base)
{
    int width = 0;
    for (int i : row)
        width += (width > 0 ? kButtonGap : 0) + buttonWidth(buttons.at(i), base);
    return width;
}

// The last tile needs no gap after it, so one gap is added to the width before dividing: 560 px
// gives 570 / 190 = 3 tiles. The minimum of 1 matters because callers divide by the result.
int tilesPerRow(int inner)
{
    return std::max(1, (inner + kTileGap) / (kTileWidth + kTileGap));
}

// Five tiles at three per row make two rows, 2 * 44 + 10 = 98 px. Without the early return, no
// tiles would give -10, the gap of a missing row.
int tilesHeight(int count, int inner)
{
    if (count == 0)
        return 0;
    const int rows = (count + tilesPerRow(inner) - 1) / tilesPerRow(inner);
    return rows * kTileHeight + (rows - 1) * kTileGap;
}

// Up to `lines` lines of the text at the width; the last one cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, int width, int lines)
{
    QStringList out;
    // Line breaks and repeated spaces become single spaces, so only the width decides where lines
    // end. The layout's offsets refer to this string and not to the original.
    const QString simple = text.simplified();
    QTextLayout layout(simple, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && int(out.size()) < lines; line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just what the layout put on it;
        // otherwise the cut would show no ellipsis. Text that fits is left as it is.
        if (int(out.size()) == lines - 1) {
            out.append(QFontMetrics(font).elidedText(simple.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        out.append(simple.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

// The box sets the left edge, top and width only. Its height isn't checked, so callers must limit
// the number of lines.
void drawLines(QPainter *painter, const QRect &box, const QStringList &lines, const QFont &font, const QColor &color)
{
    painter->setFont(font);
    painter->setPen(color);
    const int lineHeight = QFontMetrics(font).height();
    for (int i = 0; i < int(lines.size()); ++i)
        painter->drawText(QRect(box.left(), box.top() + i * lineHeight, box.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
}

void drawElided(QPainter *painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
                Qt::Alignment align = Qt::AlignLeft)
{
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, box.width())));
}

// Ends at the header's right edge. A busy card needs 12 px for the spinner, 8 px of space, the
// word up to 140 px and 4 px spare; paint starts the word 20 px in to match. Otherwise the status
// gets 10 px on each side, so a 40 px text makes a 60 px pill.
QRect pillRect(const AccessCard &card, const QRect &header, const QFont &base)
{
    const QFontMetrics metrics(cardFont(base, 11, QFont::Bold));
    const int width = card.busyWord ? 12 + 8 + std::min(140, metrics.horizontalAdvance(*card.busyWord)) + 4
                                    : metrics.horizontalAdvance(card.status) + 20;
    return {header.right() - width + 1, header.top() + 2, width, 22};
}

} // namespace

AccessCardDelegate::AccessCardDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}

// Rendered once for each icon, colour and size, as paint asks for the same few on every repaint.
// The key holds the colour's alpha too, so the dimmed icon of a disabled button has its own entry.
QPixmap AccessCardDelegate::icon(LineIcon icon, const QColor &color, int size) const
{
    const QString key = QStringLiteral("%1:%2:%3").arg(int(icon)).arg(color.rgba()).arg(size);
    auto found = _icons.constFind(key);
    if (found == _icons.cend())
        found = _icons.insert(key, lineIcon(icon, color, size).pixmap(size, size));
    return *found;
}

// The card is remembered by key and not by row, so the focus stays with it when rows move. Nothing
// is repainted from here.
void AccessCardDelegate::setFocusedButton(const QString &key, int button)
{
    _focusKey = key;
    _focusButton = button;
}

// Works downwards with `y` as the top of the next part. Tiles and buttons are appended in the
// card's own order, also across rows, since paint and helpEvent pair them with the card's lists by
// index.
AccessCardDelegate::Parts AccessCardDelegate::layOut(const AccessCard &card, const QRect &rect, const QFont &font)
{
    Parts parts;
    // The space between cards is part of the item's rectangle and is cut off its bottom here;
    // height adds it back.
    parts.card = rect.adjusted(0, 0, 0, -kCardSpacing);
    const QRect inner = parts.card.adjusted(kCardPad, kCardPad, -kCardPad, -kCardPad);
    const QRect header(inner.left(), inner.top(), inner.width(), kHeaderHeight);
    parts.pill = pillRect(card, header, font);
    // QRect::bottom() is the last row of pixels inside, hence the + 1 before the gap of 10.
    int y = header.bottom() + 1 + 10;
    parts.description = QRect(inner.left(), y, inner.width(), kStatusBoxHeight);
    y += kStatusBoxHeight + 10;
    const int perRow = tilesPerRow(inner.width());
    for (int i = 0; i < int(card.tiles.size()); ++i)
        parts.tiles.append(QRect(inner.left() + (i % perRow) * (kTileWidth + kTileGap),
                                 y + (i / perRow) * (kTileHeight + kTileGap), kTileWidth, kTileHeight));
    y += tilesHeight(int(card.tiles.size()), inner.width()) + (card.tiles.isEmpty() ? 0 : 12);
    const int stepHeight = kStepLines * QFontMetrics(cardFont(font, 12)).height();
    const bool sideBySide = inner.width() >= kSideBySideWidth;
    // Beside the next step the buttons may use three fifths of the width, so at 800 px they wrap
    // at 480 and leave the rest for the text.
    const int buttonArea = sideBySide ? inner.width() * 3 / 5 : inner.width();
    const QList<QList<int>> rows = buttonRows(card.buttons, buttonArea, font);
    int buttonsTop = y;
    if (sideBySide) {
        int widest = 0;
        for (const QList<int> &row : rows)
            widest = std::max(widest, rowWidth(row, card.buttons, font));
        // The text gets what the widest row really leaves, less 16 px, and not a fixed two fifths;
        // short buttons give it more room.
        parts.nextStep = QRect(inner.left(), y, inner.width() - widest - 16, std::max(stepHeight, kButtonHeight));
    } else {
        parts.nextStep = QRect(inner.left(), y, inner.width(), stepHeight);
        buttonsTop = y + stepHeight + 8;
    }
    for (int r = 0; r < int(rows.size()); ++r) {
        // Each row is aligned by its own width: to the right edge beside the text, to the left one
        // below it.
        int x = sideBySide ? inner.right() + 1 - rowWidth(rows.at(r), card.buttons, font) : inner.left();
        for (int i : rows.at(r)) {
            const int w = buttonWidth(card.buttons.at(i), font);
            parts.buttons.append(QRect(x, buttonsTop + r * (kButtonHeight + kButtonGap), w, kButtonHeight));
            x += w + kButtonGap;
        }
    }
    return parts;
}

// Only the rectangle's width affects the places read here, so its height of 10000 is arbitrary.
// Either the text or the last row of buttons may reach lower. With a lowest pixel at 299 the item
// is 300 + 14 + 12 = 326 px high.
int AccessCardDelegate::height(const AccessCard &card, int width, const QFont &font)
{
    const Parts parts = layOut(card, QRect(0, 0, width, 10000), font);
    int bottom = parts.nextStep.bottom();
    for (const QRect &button : parts.buttons)
        bottom = std::max(bottom, button.bottom());
    return bottom + 1 + kCardPad + kCardSpacing;
}

QSize AccessCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const AccessCardModel *>(index.model());
    // As wide as the view: the cards stand one below the other.
    const int width = std::max(320, _view->viewport()->width());
    return {width, height(model->card(index.row()), width, option.font)};
}

void AccessCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AccessCard &card = static_cast<const AccessCardModel *>(index.model())->card(index.row());
    const Parts parts = layOut(card, option.rect, option.font);
    const QPalette &palette = option.palette;
    // Tints on a dark window need more opacity to show, so the badge and the status box choose
    // theirs by this.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    const QColor text = palette.color(QPalette::WindowText);
    const QColor muted = palette.color(QPalette::PlaceholderText);
    // Set for the item with keyboard focus; it gives the card its accent border and allows the
    // ring around a button.
    const bool current = option.state & QStyle::State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setPen(QPen(current ? kCardAccent : palette.color(QPalette::Mid), current ? 1.5 : 1.0));
    // On the panel's own background, as the other cards of the panel.
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the 1 px outline on whole pixels, which keeps it sharp under
    // antialiasing and inside the card.
    painter->drawRoundedRect(QRectF(parts.card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRect inner = parts.card.adjusted(kCardPad, kCardPad, -kCardPad, -kCardPad);
    // Header: status tile, title and badge, address, pill.
    const QRect tile(inner.left(), inner.top() + 2, 32, 32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(card.statusColor, 0.18));
    painter->drawRoundedRect(tile, 8, 8);
    painter->drawPixmap(tile.left() + 7, tile.top() + 7, icon(card.icon, card.statusColor, 18));
    // right() is the tile's last pixel, so + 11 leaves a gap of 10.
    const int textLeft = tile.right() + 11;
    const int textRight = parts.pill.left() - 12;
    const QFont titleFont = cardFont(option.font, 14, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    int badgeWidth = 0;
    if (card.badge)
        badgeWidth = QFontMetrics(cardFont(option.font, 10, QFont::DemiBold)).horizontalAdvance(card.badge->text) + 16;
    // The badge's width and 8 px are set aside first, so a long title is shortened instead of
    // pushing the badge into the pill.
    const int titleSpace = std::max(0, textRight - textLeft - (badgeWidth ? badgeWidth + 8 : 0));
    // Shortened here and not just in drawElided, because the badge is placed after the width of
    // the title as shown.
    const QString title = titleMetrics.elidedText(card.title, Qt::ElideRight, titleSpace);
    drawElided(painter, QRect(textLeft, inner.top(), titleSpace, 18), title, titleFont, text);
    if (card.badge) {
        const QRect badge(textLeft + titleMetrics.horizontalAdvance(title) + 8, inner.top() + 1, badgeWidth, 17);
        painter->setPen(QPen(withAlpha(card.badge->color, 0.28), 1));
        painter->setBrush(withAlpha(card.badge->color, dark ? 0.16 : 0.11));
        painter->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
        drawElided(painter, badge, card.badge->text, cardFont(option.font, 10, QFont::DemiBold), card.badge->color,
                   Qt::AlignCenter);
    }
    drawElided(painter, QRect(textLeft, inner.top() + 19, textRight - textLeft, 16), card.address,
               cardFont(option.font, 12), muted);
    if (card.busyWord) {
        QPen arc(muted, 2);
        arc.setCapStyle(Qt::RoundCap);
        painter->setPen(arc);
        painter->setBrush(Qt::NoBrush);
        const QRect spinner(parts.pill.left(), parts.pill.center().y() - 6, 12, 12);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The minus therefore turns
        // the spinner clockwise as _angle grows, and 270 degrees leave a quarter open.
        painter->drawArc(spinner.adjusted(1, 1, -1, -1), -_angle * 16, 270 * 16);
        drawElided(painter, parts.pill.adjusted(20, 0, 0, 0), *card.busyWord, cardFont(option.font, 11), muted);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(card.statusColor, 0.15));
        painter->drawRoundedRect(parts.pill, 11, 11);
        drawElided(painter, parts.pill, card.status, cardFont(option.font, 11, QFont::Bold), card.statusColor,
                   Qt::AlignCenter);
    }

    // Status box.
    painter->setPen(QPen(withAlpha(card.statusColor, 0.30), 1));
    painter->setBrush(withAlpha(card.statusColor, dark ? 0.10 : 0.07));
    painter->drawRoundedRect(QRectF(parts.description).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QRect boxInner = parts.description.adjusted(12, 10, -12, -10);
    drawElided(painter, QRect(boxInner.left(), boxInner.top(), boxInner.width(), 18), card.statusTitle,
               cardFont(option.font, 13, QFont::DemiBold), text);
    const QFont bodyFont = cardFont(option.font, 12);
    // The two lines here are a limit of the fixed box; the tooltip gives the full description.
    drawLines(painter, QRect(boxInner.left(), boxInner.top() + 20, boxInner.width(), boxInner.height() - 20),
              wrapped(card.statusDescription, bodyFont, boxInner.width(), 2), bodyFont, muted);

    // Tiles.
    for (int i = 0; i < int(card.tiles.size()); ++i) {
        const AccessCardTile &info = card.tiles.at(i);
        const QRect box = parts.tiles.at(i);
        // A dashed border sets the tiles marked appSide apart from the others.
        QPen border(palette.color(QPalette::Mid), 1, info.appSide ? Qt::DashLine : Qt::SolidLine);
        painter->setPen(border);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        drawElided(painter, QRect(box.left() + 10, box.top() + 6, box.width() - 20, 14), info.caption,
                   cardFont(option.font, 10), muted);
        drawElided(painter, QRect(box.left() + 10, box.top() + 21, box.width() - 20, 17),
                   info.value.isEmpty() ? QStringLiteral("—") : info.value, cardFont(option.font, 12, QFont::DemiBold),
                   text);
    }

    // Next step and buttons.
    drawLines(painter, parts.nextStep,
              wrapped(card.nextStep, bodyFont, parts.nextStep.width(), kStepLines), bodyFont, muted);
    // Looked up by this card's key; the ring below also needs the list's focus on the card, so it
    // vanishes when the focus goes elsewhere.
    const int focused = focusedButton(card.key);
    for (int i = 0; i < int(card.buttons.size()); ++i) {
        const AccessCardButton &button = card.buttons.at(i);
        const QRect box = parts.buttons.at(i);
        const QColor colour = button.danger ? kCardDanger : kCardAccent;
        const double opacity = button.enabled ? 1.0 : 0.45;
        // Only an enabled primary button is filled solid. A disabled one falls back to the tinted
        // look with weaker colours, and its ink follows the same test, so white never lands on the
        // pale ground.
        if (button.primary && button.enabled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
        } else {
            painter->setPen(QPen(withAlpha(colour, button.enabled ? 0.35 : 0.2), 1));
            painter->setBrush(withAlpha(colour, button.enabled ? 0.12 : 0.08));
        }
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (i == focused && current) {
            painter->setPen(QPen(text, 2));
            painter->setBrush(Qt::NoBrush);
            // The ring lies 2 px outside the button, within the 8 px gap to its neighbours, so it
            // covers none of them.
            painter->drawRoundedRect(QRectF(box).adjusted(-2, -2, 2, 2), 8, 8);
        }
        const QColor ink = button.primary && button.enabled ? QColor(Qt::white) : withAlpha(colour, opacity);
        painter->drawPixmap(box.left() + 10, box.center().y() - 6, icon(button.icon, ink, 14));
        drawElided(painter, QRect(box.left() + 30, box.top(), box.width() - 36, box.height()), button.label,
                   cardFont(option.font, 12, QFont::DemiBold), ink);
    }
    painter->restore();
}

// Lays the card out again for the item's current rectangle, so the areas tested match what was
// painted. The pointer's position and that rectangle are both in the viewport's coordinates.
bool AccessCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const AccessCard &card = static_cast<const AccessCardModel *>(index.model())->card(index.row());
    const Parts parts = layOut(card, option.rect, option.font);
    QList<std::pair<QRect, QString>> texts;
    for (int i = 0; i < int(card.buttons.size()); ++i)
        texts.append({parts.buttons.at(i), card.buttons.at(i).toolTip});
    for (int i = 0; i < int(card.tiles.size()); ++i) {
        const AccessCardTile &tile = card.tiles.at(i);
        // A tile without its own tip shows caption and value in full, since both may be cut with
        // an ellipsis on the card.
        texts.append({parts.tiles.at(i), tile.toolTip.isEmpty() ? tile.caption + QStringLiteral(": ") + tile.value
                                                                : tile.toolTip});
    }
    texts.append({parts.description, card.statusDescription});
    texts.append({parts.nextStep, card.nextStep});
    for (const auto &[area, tip] : texts)
        if (area.contains(event->pos()) && !tip.isEmpty()) {
            // Given the area, Qt hides the tip once the pointer leaves it, so one part's text
            // doesn't linger over the next.
            QToolTip::showText(event->globalPos(), plainToolTip(tip), view->viewport(), area);
            return true;
        }
    // Over a bare part of the card, or one with an empty text, an earlier tip is taken away.
    // Returning true marks the event as handled, so no default tip is looked up.
    QToolTip::hideText();
    return true;
}
