/*
 * Keeps the sheet's height as a share of its area and turns that share into geometry. Grip moves
 * and the ticks of the glide both write _share and then call place, so share() follows the sheet
 * even during the animation. The resulting resize lays out the grip and the content below it.
 */
#include "features/terminal/assistant_sheet.h"

#include "features/terminal/assistant_sheet_size.h"
#include "ui/drag_grip.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVariantAnimation>
#include <algorithm>

namespace {

constexpr int kGripHeight = 18;
constexpr int kSheetRadius = 12;

} // namespace

AssistantSheet::AssistantSheet(QWidget *parent)
    : QWidget(parent),
      _grip(new DragGrip(Qt::Vertical, QSizeF(36, 4), this)),
      _share(assistant_sheet::kInitial),
      _glide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("assistantSheet"));
    _grip->setObjectName(QStringLiteral("assistantSheetGrip"));
    // The glide must stop at the press, or its next tick would overwrite the share being dragged.
    connect(_grip, &DragGrip::pressed, _glide, &QVariantAnimation::stop);
    _grip->measureWith([this] { return _share; });
    connect(_grip, &DragGrip::moved, this, [this](double atPress, double dy) {
        if (const std::optional<double> share = assistant_sheet::dragged(atPress, dy, _area.height())) {
            _share = *share;
            place();
        }
    });
    connect(_grip, &DragGrip::released, this, &AssistantSheet::settle);
    _glide->setDuration(180);
    _glide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _share = value.toDouble();
        place();
    });
}

void AssistantSheet::setContent(QWidget *content)
{
    _content = content;
    _content->setParent(this);
    _content->show();
    place();
}

void AssistantSheet::setArea(const QRect &area)
{
    _area = area;
    place();
}

void AssistantSheet::place()
{
    const int height = int(_area.height() * _share);
    // QRect::bottom() is the last row inside the area, hence the + 1. In an area from 0 with
    // height 800, a share of 0.5 gives a top of 799 + 1 - 400 = 400.
    setGeometry(_area.left(), _area.bottom() + 1 - height, _area.width(), height);
    raise();
}

void AssistantSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _grip->setGeometry(0, 0, width(), kGripHeight);
    if (_content)
        _content->setGeometry(0, kGripHeight, width(), std::max(0, height() - kGripHeight));
}

void AssistantSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The box reaches 12 pixels past the bottom edge, so the lower rounded corners are cut off and
    // only the top ones show. The half-pixel inset centres the one-pixel outline on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, kSheetRadius);
    shape.addRoundedRect(box, kSheetRadius, kSheetRadius);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(shape);
}

void AssistantSheet::settle()
{
    const double from = _share;
    const double to = assistant_sheet::settled(from);
    _glide->stop();
    {
        // A stopped glide keeps its time: new end values would emit a share from the old
        // glide's progress (a sheet grabbed mid-glide snapped by where it had been going).
        const QSignalBlocker quiet(_glide);
        _glide->setStartValue(from);
        _glide->setEndValue(to);
    }
    _glide->start();
}
