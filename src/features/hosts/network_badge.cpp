/*
 * Paints a small shield or globe for the way a host is reached, coloured by its monitor status,
 * with an optional dot to the right. The values are set once in the constructor, and the small
 * query methods derive shape and colours from them. sizeHint() and paintEvent() both ask
 * showsDot(), so the reserved width matches what is drawn.
 */
#include "features/hosts/network_badge.h"

#include "config/theme.h"

#include <QPainter>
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
    // Runs clockwise from the top centre: right shoulder, two mirrored curves meeting at the
    // bottom centre, then closeSubpath() draws the top left edge.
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
    painter.drawEllipse(box.adjusted(box.width() * 0.3, 0, -box.width() * 0.3, 0));
    painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
}

} // namespace

NetworkBadge::NetworkBadge(std::optional<QString> network, std::optional<bool> isOnline,
                           std::optional<QString> monitorStatus, QWidget *parent)
    : QWidget(parent), _network(std::move(network)), _isOnline(isOnline), _monitorStatus(std::move(monitorStatus))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool NetworkBadge::isPrivate() const
{
    // An empty optional never equals a string, so a missing network counts as not private.
    return _network == QStringLiteral("private");
}

QColor NetworkBadge::iconColor() const
{
    // A missing status matches none of the names below and gets the placeholder colour, as an
    // unknown one does.
    const QString status = _monitorStatus.value_or(QString());
    if (status == QLatin1String("online"))
        return kGreen;
    if (status == QLatin1String("stale") || status == QLatin1String("starting"))
        return kOrange;
    if (status == QLatin1String("offline"))
        return brand::kRed;
    return palette().color(QPalette::PlaceholderText);
}

bool NetworkBadge::showsDot() const
{
    return isPrivate() && _isOnline.has_value();
}

QColor NetworkBadge::dotColor() const
{
    // An unknown state would give red here, but paintEvent() asks only after showsDot() has
    // confirmed a value.
    return _isOnline.value_or(false) ? kGreen : brand::kRed;
}

QSize NetworkBadge::sizeHint() const
{
    // With the dot the width is 12 + 4 + 7 = 23 pixels, without it 12.
    return {kIconSize + (showsDot() ? kBadgeGap + kDotSize : 0), kIconSize};
}

void NetworkBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal top = (height() - kIconSize) / 2.0;
    // The half-pixel inset leaves room for the pen, which is centred on the outline: the box runs
    // from 0.5 to 11.5 across.
    const QRectF icon(0.5, top + 0.5, kIconSize - 1, kIconSize - 1);
    painter.setPen(QPen(iconColor(), 1.2));
    painter.setBrush(Qt::NoBrush);
    if (isPrivate())
        drawShield(painter, icon);
    else
        drawGlobe(painter, icon);

    if (showsDot()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor());
        painter.drawEllipse(QRectF(kIconSize + kBadgeGap, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
    }
}
