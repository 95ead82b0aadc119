/*
 * Draws a small network icon, a shield for the private network and a globe otherwise, with a dot
 * for the device's state beside the shield. A badge can be packed into one integer and rebuilt
 * from it, which is how the mark painter receives it. Packing keeps what affects the drawing and
 * drops the rest, so a rebuilt badge looks the same without holding the same strings.
 */
#include "inventory_ui/network_badge.h"

#include "config/theme.h"

#include <QPainter>
#include <QWidget>
#include <QPainterPath>

namespace {

constexpr int kIconSize = 12;
constexpr int kDotSize = 7;
constexpr int kBadgeGap = 4;

const QColor kGreen(QStringLiteral("#22C55E"));
const QColor kOrange(QStringLiteral("#F59E0B"));

// A shield: reached through the private network.
void drawShield(QPainter &painter, const QRectF &box)
{
    // Runs clockwise from the top centre: the shoulder lies 20% down the right side, one curve
    // leads to the bottom point, and the second mirrors it on the left.
    QPainterPath path;
    const qreal w = box.width();
    const qreal h = box.height();
    path.moveTo(box.left() + w / 2, box.top());
    path.lineTo(box.right(), box.top() + h * 0.2);
    path.cubicTo(box.right(), box.top() + h * 0.65, box.left() + w * 0.75, box.bottom() - h * 0.1,
                 box.left() + w / 2, box.bottom());
    path.cubicTo(box.left() + w * 0.25, box.bottom() - h * 0.1, box.left(), box.top() + h * 0.65, box.left(),
                 box.top() + h * 0.2);
    path.closeSubpath();
    painter.drawPath(path);
}

// A globe: any other network.
void drawGlobe(QPainter &painter, const QRectF &box)
{
    painter.drawEllipse(box);
    // The inner ellipse loses 30% of the width on each side, leaving a meridian 40% as wide as the
    // globe.
    painter.drawEllipse(box.adjusted(box.width() * 0.3, 0, -box.width() * 0.3, 0));
    painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
}

} // namespace

NetworkBadge::NetworkBadge(std::optional<QString> network, std::optional<bool> isOnline,
                           std::optional<QString> monitorStatus)
    : _network(std::move(network)), _isOnline(isOnline), _monitorStatus(std::move(monitorStatus))
{
}

// One small number: private, the device's state and the monitor's colour are all a row draws.
QVariant NetworkBadge::toVariant() const
{
    // Bit 0 is private, bits 1-2 the online state (0 unknown, 1 offline, 2 online), bits 3-4 the
    // colour. Private, online and "stale" give 1 + (2 << 1) + (2 << 3) = 21. "starting" shares
    // number 2 with "stale" because both are drawn orange.
    const QString status = _monitorStatus.value_or(QString());
    const int colour = status == QLatin1String("online")                                        ? 1
        : status == QLatin1String("stale") || status == QLatin1String("starting")             ? 2
        : status == QLatin1String("offline")                                                    ? 3
                                                                                                : 0;
    const int online = _isOnline ? (*_isOnline ? 2 : 1) : 0;
    return (isPrivate() ? 1 : 0) | online << 1 | colour << 3;
}

NetworkBadge NetworkBadge::fromVariant(const QVariant &value)
{
    // Takes 21 apart again: bit 0 is 1, 21 >> 1 & 3 is 2, 21 >> 3 & 3 is 2. A value that is no
    // number reads as 0, a plain globe without a dot.
    const int bits = value.toInt();
    const int online = bits >> 1 & 3;
    // The order must match the colour numbers in toVariant.
    static const std::optional<QString> statuses[] = {std::nullopt, QStringLiteral("online"), QStringLiteral("stale"),
                                                      QStringLiteral("offline")};
    return NetworkBadge(bits & 1 ? std::optional<QString>(QStringLiteral("private")) : std::nullopt,
                        online ? std::optional<bool>(online == 2) : std::nullopt, statuses[bits >> 3 & 3]);
}

bool NetworkBadge::isPrivate() const
{
    return _network == QStringLiteral("private");
}

// An absent or unknown monitor status leaves the icon in the neutral colour.
QColor NetworkBadge::iconColor(const QColor &neutral) const
{
    const QString status = _monitorStatus.value_or(QString());
    if (status == QLatin1String("online"))
        return kGreen;
    if (status == QLatin1String("stale") || status == QLatin1String("starting"))
        return kOrange;
    if (status == QLatin1String("offline"))
        return brand::kRed;
    return neutral;
}

bool NetworkBadge::showsDot() const
{
    return isPrivate() && _isOnline.has_value();
}

// An unknown state would give red, but showsDot keeps the dot away in that case.
QColor NetworkBadge::dotColor() const
{
    return _isOnline.value_or(false) ? kGreen : brand::kRed;
}

// 12 wide without the dot, 12 + 4 + 7 = 23 with it; paint places the dot by the same constants, so
// change both together.
QSize NetworkBadge::size() const
{
    return {kIconSize + (showsDot() ? kBadgeGap + kDotSize : 0), kIconSize};
}

void NetworkBadge::paint(QPainter &painter, const QRect &box, const QColor &neutral) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal top = box.top() + (box.height() - kIconSize) / 2.0;
    // The half-pixel inset makes room for the pen, half of whose width falls outside the outline.
    const QRectF icon(box.left() + 0.5, top + 0.5, kIconSize - 1, kIconSize - 1);
    painter.setPen(QPen(iconColor(neutral), 1.2));
    painter.setBrush(Qt::NoBrush);
    if (isPrivate())
        drawShield(painter, icon);
    else
        drawGlobe(painter, icon);
    if (showsDot()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor());
        painter.drawEllipse(
            QRectF(box.left() + kIconSize + kBadgeGap, box.top() + (box.height() - kDotSize) / 2.0, kDotSize, kDotSize));
    }
    painter.restore();
}

// The owner is captured as a bare pointer and must outlive the painter. Its palette is read at
// each paint, so a changed palette takes effect on the next one.
RecordMarkPainter NetworkBadge::markPainter(const QWidget *owner)
{
    return {[](const QVariant &mark) { return fromVariant(mark).size(); },
            [owner](QPainter &painter, const QRect &box, const QVariant &mark) {
                fromVariant(mark).paint(painter, box, owner->palette().color(QPalette::PlaceholderText));
            }};
}
