/*
 * Builds each icon as a QPainterPath outline on a 24x24 grid and strokes it with a caller's
 * painter. pathOf picks the outline, paintVaultIcon maps the grid onto the target rectangle and
 * draws it, and the two pixmap functions wrap that call in a transparent pixmap, the badge with a
 * gradient tile underneath. Nothing is cached: a call builds its path afresh, and the colour is
 * baked into the pixmap, so a changed colour needs a new one.
 */
#include "features/account/vault_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QPainterPath roundedRect(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)), radius, radius);
    return path;
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QPainterPath path(QPointF(x1, y1));
    path.lineTo(x2, y2);
    return path;
}

QPainterPath shield()
{
    QPainterPath path(QPointF(12, 2.5));
    path.lineTo(19.5, 5.3);
    path.lineTo(19.5, 11);
    path.cubicTo(19.5, 15.8, 16.4, 19.6, 12, 21.5);
    path.cubicTo(7.6, 19.6, 4.5, 15.8, 4.5, 11);
    path.lineTo(4.5, 5.3);
    path.closeSubpath();
    // A keyhole in the middle.
    path.addEllipse(QPointF(12, 10.5), 1.8, 1.8);
    // addPath starts a separate subpath, so the slot is not joined by a stroke to the ellipse
    // added before it.
    path.addPath(line(12, 12.3, 12, 15.2));
    return path;
}

QPainterPath key()
{
    QPainterPath path;
    path.addEllipse(QPointF(8, 15.5), 4.2, 4.2);
    path.addPath(line(11, 12.5, 20, 3.5));
    path.addPath(line(17, 6.5, 19.5, 9));
    path.addPath(line(14.5, 9, 16.5, 11));
    return path;
}

QPainterPath lock()
{
    QPainterPath path = roundedRect(5, 11, 19, 21, 2.2);
    QPainterPath shackle(QPointF(8, 11));
    shackle.lineTo(8, 7.5);
    // The arc's circle is centred on (12, 7.5) with radius 4. It starts at 180 degrees, which is
    // (8, 7.5) where the left leg ends, and the negative sweep runs clockwise over the top to (16,
    // 7.5), where the right leg goes down.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    path.addPath(shackle);
    path.addPath(line(12, 15, 12, 17));
    return path;
}

QPainterPath terminal()
{
    QPainterPath path = roundedRect(3, 4.5, 21, 19.5, 2.2);
    QPainterPath prompt(QPointF(7, 9.5));
    prompt.lineTo(10, 12);
    prompt.lineTo(7, 14.5);
    path.addPath(prompt);
    path.addPath(line(12.5, 14.5, 17, 14.5));
    return path;
}

QPainterPath info()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9, 9);
    path.addPath(line(12, 11, 12, 16.5));
    // Only 0.2 units long: the round caps of the 1.8 pen turn it into a dot.
    path.addPath(line(12, 7.6, 12, 7.8));
    return path;
}

QPainterPath laptop()
{
    QPainterPath path = roundedRect(5, 5, 19, 15.5, 1.6);
    QPainterPath base(QPointF(2.5, 19));
    base.lineTo(21.5, 19);
    path.addPath(base);
    return path;
}

QPainterPath tablet()
{
    QPainterPath path = roundedRect(5, 2.5, 19, 21.5, 2.2);
    path.addPath(line(11, 18, 13, 18));
    return path;
}

QPainterPath monitor()
{
    QPainterPath path = roundedRect(2.5, 3.5, 21.5, 16, 2);
    path.addPath(line(12, 16, 12, 20.5));
    path.addPath(line(8, 20.5, 16, 20.5));
    return path;
}

QPainterPath phone()
{
    QPainterPath path = roundedRect(7, 2.5, 17, 21.5, 2.2);
    path.addPath(line(11, 18, 13, 18));
    return path;
}

QPainterPath pathOf(VaultIcon icon)
{
    switch (icon) {
    case VaultIcon::Shield: return shield();
    case VaultIcon::Key: return key();
    case VaultIcon::Lock: return lock();
    case VaultIcon::Terminal: return terminal();
    case VaultIcon::Info: return info();
    case VaultIcon::Laptop: return laptop();
    case VaultIcon::Tablet: return tablet();
    case VaultIcon::Monitor: return monitor();
    case VaultIcon::Phone: return phone();
    }
    // Reached only for a value outside the enumerators; the empty path then draws nothing.
    return {};
}

} // namespace

void paintVaultIcon(QPainter &painter, VaultIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // A 48x48 rectangle gives a factor of 2 on both axes; a rectangle that is not square stretches
    // the icon.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The pen width must follow the scale: at a factor of 2 the 1.8 stroke becomes 3.6 wide. A
    // cosmetic pen would stay equally thick at any size.
    pen.setCosmetic(false);
    painter.setPen(pen);
    // The caller's brush may still be set, as the badge's gradient is, and would fill the closed
    // shapes.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pathOf(icon));
    painter.restore();
}

QPixmap vaultIconPixmap(VaultIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    // Size 20 at ratio 2 allocates 40x40 device pixels; with the ratio set on the pixmap, painting
    // still uses 20x20 logical coordinates.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined contents, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintVaultIcon(painter, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

QPixmap vaultBadgePixmap(VaultIcon icon, const QColor &accent, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, size, size);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, accent.lighter(118));
    fill.setColorAt(1, accent.darker(125));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, size * 0.28, size * 0.28);
    // For size 50 the inset is 12 on each side, which leaves a 26x26 square for the icon.
    const qreal inset = size * 0.24;
    paintVaultIcon(painter, icon, tile.adjusted(inset, inset, -inset, -inset), Qt::white);
    return pixmap;
}
