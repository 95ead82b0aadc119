#include "ui/app_logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap appLogo(int size)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF tile(0, 0, size, size);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x81, 0x8C, 0xF8));
    fill.setColorAt(1, QColor(0x4F, 0x46, 0xE5));
    QPainterPath rounded;
    rounded.addRoundedRect(tile, size * 0.24, size * 0.24);
    painter.fillPath(rounded, fill);

    QPen pen(Qt::white, size * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal u = size / 24.0;
    painter.drawPolyline(QPolygonF({QPointF(6.5 * u, 8 * u), QPointF(10.5 * u, 12 * u), QPointF(6.5 * u, 16 * u)}));
    painter.drawLine(QPointF(12.5 * u, 16 * u), QPointF(17.5 * u, 16 * u));
    return pixmap;
}

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appLogo(size));
    return icon;
}
