/*
 * Builds icons from SVG line drawings held in the code. lineIcon wraps the shapes of one icon in
 * an SVG document that carries colour, opacity and stroke, and hands it to an engine that a QIcon
 * owns. The engine renders a pixmap when one is asked for and caches it by size and mode. Colour
 * is fixed in the document, so a changed theme colour needs a new icon from lineIcon.
 */
#include "ui/line_icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace {

// Returns bare shapes on a 24 by 24 grid; stroke, caps and fill come from the svg element that
// lineIcon puts around them, so a change there alters the look of all icons. Attributes use single
// quotes, which need no escaping in a C++ string. There is no default label, so a compiler that
// checks enum switches can point at an icon without a case.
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
    // Four tiles in two columns, both running from 3 to 21 with a gap of 4: heights 9 and 5 on the
    // left, 5 and 9 on the right.
    case LineIcon::Dashboard:
        return "<rect x='3' y='3' width='7' height='9' rx='1'/><rect x='14' y='3' width='7' height='5' rx='1'/>"
               "<rect x='14' y='12' width='7' height='9' rx='1'/><rect x='3' y='16' width='7' height='5' rx='1'/>";
    case LineIcon::Workspace:
        return "<rect x='2' y='4' width='20' height='16' rx='2'/><line x1='12' y1='4' x2='12' y2='20'/>"
               "<line x1='12' y1='12' x2='22' y2='12'/>";
    case LineIcon::Server:
        return "<rect x='2' y='3' width='20' height='8' rx='2'/><rect x='2' y='13' width='20' height='8' rx='2'/>"
               "<line x1='6' y1='7' x2='6.01' y2='7'/><line x1='6' y1='17' x2='6.01' y2='17'/>";
    case LineIcon::Monitor:
        return "<rect x='2' y='3' width='20' height='14' rx='2'/><line x1='8' y1='21' x2='16' y2='21'/>"
               "<line x1='12' y1='17' x2='12' y2='21'/>";
    case LineIcon::Database:
        return "<ellipse cx='12' cy='5' rx='9' ry='3'/><path d='M21 12c0 1.66-4 3-9 3s-9-1.34-9-3'/>"
               "<path d='M3 5v14c0 1.66 4 3 9 3s9-1.34 9-3V5'/>";
    case LineIcon::Activity:
        return "<polyline points='22 12 18 12 15 21 9 3 6 12 2 12'/>";
    case LineIcon::Code:
        return "<polyline points='16 18 22 12 16 6'/><polyline points='8 6 2 12 8 18'/>";
    case LineIcon::Forward:
        return "<polyline points='17 1 21 5 17 9'/><path d='M3 11V9a4 4 0 0 1 4-4h14'/>"
               "<polyline points='7 23 3 19 7 15'/><path d='M21 13v2a4 4 0 0 1-4 4H3'/>";
    case LineIcon::Key:
        return "<circle cx='7.5' cy='15.5' r='4.5'/><path d='M10.7 12.3 21 2'/><path d='m16 7 3 3'/>"
               "<path d='m19 4 2 2'/>";
    // The bracket at y 13 meets the lower boxes at their centres, 2 + 3 = 5 and 16 + 3 = 19.
    case LineIcon::Network:
        return "<rect x='9' y='2' width='6' height='6' rx='1'/><rect x='2' y='16' width='6' height='6' rx='1'/>"
               "<rect x='16' y='16' width='6' height='6' rx='1'/><path d='M5 16v-3h14v3'/>"
               "<line x1='12' y1='8' x2='12' y2='13'/>";
    case LineIcon::Folder:
        return "<path d='M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z'/>";
    case LineIcon::ShieldCheck:
        return "<path d='M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z'/><polyline points='9 12 11 14 15 10'/>";
    // Adjacent literals join with nothing between them, so each unfinished piece of this path ends
    // in a space; without it two numbers could run into one.
    case LineIcon::Settings:
        return "<circle cx='12' cy='12' r='3'/><path d='M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 "
               "2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 "
               "0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 "
               "1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 "
               "0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 "
               "0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 "
               "9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z'/>";
    case LineIcon::Sun:
        return "<circle cx='12' cy='12' r='4'/><path d='M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 "
               "1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41'/>";
    case LineIcon::Moon:
        return "<path d='M21 12.79A9 9 0 1 1 11.21 3 7 7 0 0 0 21 12.79z'/>";
    case LineIcon::Pin:
        return "<line x1='12' y1='17' x2='12' y2='22'/><path d='M5 17h14v-1.76a2 2 0 0 0-1.11-1.79l-1.78-.9A2 2 "
               "0 0 1 15 10.76V6h1a2 2 0 0 0 0-4H8a2 2 0 0 0 0 4h1v4.76a2 2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 "
               "15.24Z'/>";
    // The pin's outline is broken near the slash, so this is not the Pin path with a line on top.
    case LineIcon::PinOff:
        return "<line x1='2' y1='2' x2='22' y2='22'/><line x1='12' y1='17' x2='12' y2='22'/><path d='M9 9v1.76a2 "
               "2 0 0 1-1.11 1.79l-1.78.9A2 2 0 0 0 5 15.24V17h12'/><path d='M15 9.34V6h1a2 2 0 0 0 0-4H7.89'/>";
    case LineIcon::Plus:
        return "<line x1='12' y1='5' x2='12' y2='19'/><line x1='5' y1='12' x2='19' y2='12'/>";
    case LineIcon::List:
        return "<line x1='8' y1='6' x2='21' y2='6'/><line x1='8' y1='12' x2='21' y2='12'/>"
               "<line x1='8' y1='18' x2='21' y2='18'/><line x1='3' y1='6' x2='3.01' y2='6'/>"
               "<line x1='3' y1='12' x2='3.01' y2='12'/><line x1='3' y1='18' x2='3.01' y2='18'/>";
    case LineIcon::Grid:
        return "<rect x='3' y='3' width='7' height='7'/><rect x='14' y='3' width='7' height='7'/>"
               "<rect x='14' y='14' width='7' height='7'/><rect x='3' y='14' width='7' height='7'/>";
    case LineIcon::Refresh:
        return "<polyline points='23 4 23 10 17 10'/><polyline points='1 20 1 14 7 14'/>"
               "<path d='M3.51 9a9 9 0 0 1 14.85-3.36L23 10M1 14l4.64 4.36A9 9 0 0 0 20.49 15'/>";
    case LineIcon::Help:
        return "<circle cx='12' cy='12' r='10'/><path d='M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3'/>"
               "<line x1='12' y1='17' x2='12.01' y2='17'/>";
    case LineIcon::Sparkles:
        return "<path d='M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z'/><path d='M19 15l.8 2.2L22 "
               "18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z'/>";
    case LineIcon::Close:
        return "<line x1='18' y1='6' x2='6' y2='18'/><line x1='6' y1='6' x2='18' y2='18'/>";
    case LineIcon::Update:
        return "<circle cx='12' cy='12' r='10'/><polyline points='16 12 12 8 8 12'/>"
               "<line x1='12' y1='16' x2='12' y2='8'/>";
    case LineIcon::Globe:
        return "<circle cx='12' cy='12' r='10'/><line x1='2' y1='12' x2='22' y2='12'/>"
               "<path d='M12 2a15.3 15.3 0 0 1 4 10 15.3 15.3 0 0 1-4 10 15.3 15.3 0 0 1-4-10 15.3 15.3 0 0 1 4-10z'/>";
    case LineIcon::Terminal:
        return "<polyline points='4 17 10 11 4 5'/><line x1='12' y1='19' x2='20' y2='19'/>";
    case LineIcon::Check:
        return "<polyline points='20 6 9 17 4 12'/>";
    case LineIcon::Warning:
        return "<path d='M10.29 3.86 1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z'/>"
               "<line x1='12' y1='9' x2='12' y2='13'/><line x1='12' y1='17' x2='12.01' y2='17'/>";
    // Shares its two diagonals with Minimize; only the ends that carry the arrow heads differ.
    case LineIcon::Maximize:
        return "<polyline points='15 3 21 3 21 9'/><polyline points='9 21 3 21 3 15'/>"
               "<line x1='21' y1='3' x2='14' y2='10'/><line x1='3' y1='21' x2='10' y2='14'/>";
    case LineIcon::Minimize:
        return "<polyline points='4 14 10 14 10 20'/><polyline points='20 10 14 10 14 4'/>"
               "<line x1='14' y1='10' x2='21' y2='3'/><line x1='3' y1='21' x2='10' y2='14'/>";
    case LineIcon::ExternalLink:
        return "<path d='M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6'/>"
               "<polyline points='15 3 21 3 21 9'/><line x1='10' y1='14' x2='21' y2='3'/>";
    case LineIcon::ChevronRight:
        return "<polyline points='9 18 15 12 9 6'/>";
    // ChevronRight with x and y swapped.
    case LineIcon::ChevronDown:
        return "<polyline points='6 9 12 15 18 9'/>";
    // With no fill, a stroke 2 wide on a radius of 1 covers everything from the centre out to 2,
    // so each circle is a solid dot 4 across.
    case LineIcon::MoreVertical:
        return "<circle cx='12' cy='5' r='1'/><circle cx='12' cy='12' r='1'/><circle cx='12' cy='19' r='1'/>";
    // The first path is the one Folder uses; a change to one needs the other to match.
    case LineIcon::FolderPlus:
        return "<path d='M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z'/>"
               "<line x1='12' y1='11' x2='12' y2='17'/><line x1='9' y1='14' x2='15' y2='14'/>";
    case LineIcon::Clipboard:
        return "<path d='M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2'/>"
               "<rect x='8' y='2' width='8' height='4' rx='1' ry='1'/>";
    case LineIcon::Play:
        return "<polygon points='6 3 20 12 6 21 6 3'/>";
    case LineIcon::Stop:
        return "<rect x='5' y='5' width='14' height='14' rx='2' ry='2'/>";
    case LineIcon::ArrowRight:
        return "<line x1='4' y1='12' x2='20' y2='12'/><polyline points='13 5 20 12 13 19'/>";
    // ArrowRight mirrored about x = 12: 4 becomes 20 and 13 becomes 11.
    case LineIcon::ArrowLeft:
        return "<line x1='20' y1='12' x2='4' y2='12'/><polyline points='11 19 4 12 11 5'/>";
    case LineIcon::Download:
        return "<path d='M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4'/><polyline points='7 10 12 15 17 10'/>"
               "<line x1='12' y1='15' x2='12' y2='3'/>";
    case LineIcon::Pencil:
        return "<path d='M17 3a2.83 2.83 0 1 1 4 4L7.5 20.5 2 22l1.5-5.5z'/>";
    // The shackle's arc has radius 5, so its legs stand at 7 and 17, centred over a body from 3 to
    // 21.
    case LineIcon::Lock:
        return "<rect x='3' y='11' width='18' height='11' rx='2'/><path d='M7 11V7a5 5 0 0 1 10 0v4'/>";
    case LineIcon::Hash:
        return "<line x1='4' y1='9' x2='20' y2='9'/><line x1='4' y1='15' x2='20' y2='15'/>"
               "<line x1='10' y1='3' x2='8' y2='21'/><line x1='16' y1='3' x2='14' y2='21'/>";
    case LineIcon::Compare:
        return "<circle cx='18' cy='18' r='3'/><circle cx='6' cy='6' r='3'/><path d='M13 6h3a2 2 0 0 1 2 2v7'/>"
               "<path d='M11 18H8a2 2 0 0 1-2-2V9'/>";
    case LineIcon::Message:
        return "<path d='M21 12a8 8 0 0 1-11.6 7.1L4 21l1.9-5.4A8 8 0 1 1 21 12z'/>";
    case LineIcon::Mail:
        return "<rect x='3' y='5' width='18' height='14' rx='2'/><polyline points='3 7 12 13 21 7'/>";
    case LineIcon::Users:
        return "<circle cx='9' cy='8' r='3.5'/><path d='M2.5 20a6.5 6.5 0 0 1 13 0'/><path d='M16 4.6a3.5 3.5 0 0 1 0 6.8'/>"
               "<path d='M18 14.2a6.5 6.5 0 0 1 3.5 5.8'/>";
    case LineIcon::Info:
        return "<circle cx='12' cy='12' r='10'/><line x1='12' y1='16' x2='12' y2='11'/><line x1='12' y1='7.5' x2='12.01' y2='7.5'/>";
    case LineIcon::Trash:
        return "<polyline points='3 6 5 6 21 6'/><path d='M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6'/>"
               "<path d='M10 11v6M14 11v6'/><path d='M9 6V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2'/>";
    case LineIcon::Pause:
        return "<rect x='6' y='4' width='4' height='16' rx='1'/><rect x='14' y='4' width='4' height='16' rx='1'/>";
    // The handle starts at (16, 16), about 7.07 from the centre of the lens, so it touches the
    // ring of radius 7.
    case LineIcon::Search:
        return "<circle cx='11' cy='11' r='7'/><line x1='21' y1='21' x2='16' y2='16'/>";
    }
    // Reached only by a value without a case; lineIcon then yields a drawing with nothing in it.
    return {};
}

// Draws the icon when a size of it is first asked for, at that size and pixel ratio: icons of
// views not shown yet cost nothing, and no pixel ratio is drawn that no screen uses.
class LineIconEngine : public QIconEngine {
public:
    LineIconEngine(QByteArray svg, int size) : _svg(std::move(svg)), _size(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A painter without a device counts as ratio 1. An 18 by 18 rect at ratio 1.5 asks for 27
        // by 27 device pixels.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        // Setting the ratio detaches this copy; the cached pixmap keeps a ratio of 1 and can serve
        // other callers by its pixel size.
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    // `size` is in device pixels.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // Packs mode into bits 0 to 3, height from bit 4 and width from bit 34, so height has 30
        // bits and the three do not overlap at icon sizes. An 18 by 18 pixmap in Normal mode,
        // which is 0, gives (18 << 34) | 288. The state is left out because it does not change the
        // drawing.
        const quint64 key = (quint64(quint32(size.width())) << 34) | (quint64(quint32(size.height())) << 4) | quint64(mode);
        if (const auto found = _drawn.constFind(key); found != _drawn.constEnd())
            return *found;
        QPixmap drawn(size);
        // A new pixmap's content is undefined, so it must be cleared before the strokes go on.
        drawn.fill(Qt::transparent);
        QSvgRenderer renderer(_svg);
        QPainter painter(&drawn);
        // Fits the 24 unit view box to the whole pixmap: at 48 pixels a unit is 2 pixels and the
        // stroke 4.
        renderer.render(&painter);
        // Closed explicitly because the pixmap is read and copied below while the painter is still
        // in scope.
        painter.end();
        // Only a QApplication has a widget style; under another kind of application object, other
        // modes look like Normal.
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            // A null result leaves the plain drawing in place.
            if (!styled.isNull())
                drawn = styled;
        }
        _drawn.insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // _size is only reported here, as the preferred size; pixmap draws whatever size it is asked
    // for.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(_size, _size)}; }
    // The copy starts with the pixmaps drawn so far, so it need not draw them again.
    QIconEngine *clone() const override { return new LineIconEngine(*this); }
    QString key() const override { return QStringLiteral("LineIconEngine"); }

private:
    QByteArray _svg;
    int _size;
    QHash<quint64, QPixmap> _drawn;
};

} // namespace

// An alpha of 128 out of 255 becomes stroke-opacity 0.502, three significant digits, while the
// name gives just #rrggbb.
QIcon lineIcon(LineIcon icon, const QColor &color, int size)
{
    // The colour's name has no alpha: a translucent colour (a dimmed icon) carries it apart.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='"
        + color.name().toLatin1() + "' stroke-opacity='" + QByteArray::number(color.alphaF(), 'g', 3)
        + "' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" + svgBody(icon) + "</svg>";
    // The QIcon owns the engine and deletes it with its last copy.
    return QIcon(new LineIconEngine(svg, size));
}
