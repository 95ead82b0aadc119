#include "ui/app_logo.h"

#include <QPainter>
#include <QSvgRenderer>

// The same drawing as the icon the desktop shows (packaging/tarvex.svg).
QPixmap appLogo(int size)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    QSvgRenderer logo(QStringLiteral(":/branding/tarvex.svg"));
    logo.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appLogo(size));
    return icon;
}
