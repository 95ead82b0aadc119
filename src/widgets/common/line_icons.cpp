/*
 * Builds icons from SVG text. svgBody gives the bare shapes of one icon; lineIcon wraps them in a
 * root element that carries the stroke, then renders the result at two pixel densities into a
 * single QIcon.
 */
#include "widgets/common/line_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QByteArray svgBody(LineIcon icon)
{
    switch (icon) {
    case LineIcon::Eye:
        return "<path d='M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8z'/><circle cx='12' cy='12' r='3'/>";
    case LineIcon::EyeOff:
        return "<path d='M17.94 17.94A10.07 10.07 0 0 1 12 20c-7 0-11-8-11-8a18.45 18.45 0 0 1 5.06-5.94'/>"
               "<path d='M9.9 4.24A9.12 9.12 0 0 1 12 4c7 0 11 8 11 8a18.5 18.5 0 0 1-2.16 3.19'/>"
               "<path d='M14.12 14.12a3 3 0 1 1-4.24-4.24'/><line x1='1' y1='1' x2='23' y2='23'/>";
    case LineIcon::CheckCircle:
        return "<circle cx='12' cy='12' r='10'/><polyline points='7.5 12.5 10.5 15.5 16.5 9'/>";
    case LineIcon::LogOut:
        return "<path d='M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4'/><polyline points='16 17 21 12 16 7'/>"
               "<line x1='21' y1='12' x2='9' y2='12'/>";
    }
    return {};
}

} // namespace

QIcon lineIcon(LineIcon icon, const QColor &color, int size)
{
    // The shapes name no colour or line width and inherit both from this root. color.name() has
    // the form #rrggbb, so any transparency in the colour is dropped.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='"
        + color.name().toLatin1()
        + "' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" + svgBody(icon) + "</svg>";
    QSvgRenderer renderer(svg);
    QIcon result;
    // At size 18 this makes pixmaps of 18 and 36 pixels.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter has to let go of the pixmap before it is changed and copied into the icon.
        painter.end();
        // Marks the 36 pixel version as 18 logical units wide, so it counts as the same size at
        // double density.
        pixmap.setDevicePixelRatio(ratio);
        result.addPixmap(pixmap);
    }
    return result;
}
