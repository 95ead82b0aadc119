#include "ui/app_logo.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

QPixmap drawnLogo(QSvgRenderer &logo, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    logo.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace

// The same drawing as the icon the desktop shows (packaging/tarvex.svg).
QPixmap appLogo(int size)
{
    QSvgRenderer logo(QStringLiteral(":/branding/tarvex.svg"));
    return drawnLogo(logo, size, 2.0);
}

// At one pixel a point: the window system gets every pixel of every size, on the way to
// the first window (the 256 one at twice the pixels was three quarters of the start-up's
// icon work). Larger pictures come from the installed SVG.
QIcon appIcon()
{
    QSvgRenderer logo(QStringLiteral(":/branding/tarvex.svg"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawnLogo(logo, size, 1.0));
    return icon;
}
