/*
 * Shows the slots worked out by uptime_slots as a wide chart in a scroll area, with a title, a
 * legend and a line of detail. setData rebuilds the slots, draws them again and refreshes the
 * detail; a change of language only sets the texts. Pointer moves reach hover through an event
 * filter, and the hovered index is kept across setData, so the detail line then describes the new
 * slot at the same position.
 */
#include "features/monitoring/uptime_timeline.h"

#include "features/monitoring/monitor_values.h"
#include "l10n/localization_scope.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

constexpr int kBarHeight = 36;
// Stands for a status outside the three known ones and for the legend's no-data dot; thinned to 16
// % it is the ground behind the bar.
const QColor kNeutral(QStringLiteral("#545478"));

QColor noDataGround()
{
    QColor ground = kNeutral;
    ground.setAlphaF(0.16);
    return ground;
}

// Rich text lets setTexts colour the dot; for the same reason the translated names are escaped
// there.
QLabel *legendItem()
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace

// Letter case doesn't matter. An unknown status gets the solid neutral colour, which keeps it
// apart from the faint one of no data.
QColor UptimeTimeline::statusColor(const std::optional<QString> &status)
{
    if (!status)
        return noDataGround();
    const QString lowered = status->toLower();
    if (lowered == QLatin1String("online"))
        return QColor(QStringLiteral("#51CF66"));
    if (lowered == QLatin1String("offline"))
        return QColor(QStringLiteral("#EF4444"));
    if (lowered == QLatin1String("stale"))
        return QColor(QStringLiteral("#FF9800"));
    return kNeutral;
}

UptimeTimeline::UptimeTimeline(QWidget *parent) : QWidget(parent)
{
    _chart = new QChart;
    _chart->legend()->hide();
    _chart->setMargins({0, 0, 0, 0});
    _chart->layout()->setContentsMargins(0, 0, 0, 0);
    _chart->setBackgroundRoundness(0);
    _chart->setBackgroundBrush(noDataGround());
    _chart->setPlotAreaBackgroundVisible(false);
    auto *x = new QValueAxis;
    // One unit on this axis is one slot, so draw can use slot indexes as x values directly.
    x->setRange(0, uptime_slots::kSlotCount);
    x->setVisible(false);
    auto *y = new QValueAxis;
    y->setRange(0, 1);
    y->setVisible(false);
    _chart->addAxis(x, Qt::AlignBottom);
    _chart->addAxis(y, Qt::AlignLeft);

    _view = new QChartView(_chart);
    _view->setObjectName(QStringLiteral("uptimeBar"));
    // 2880 slots of 2 px make 5760 px. The size is fixed so that the area scrolls instead of
    // squeezing the chart, and so that eventFilter can turn a pixel into a slot by division.
    _view->setFixedSize(uptime_slots::kSlotCount * kSlotWidth, kBarHeight);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setMouseTracking(true);
    _view->viewport()->setMouseTracking(true);
    // A graphics view gets its mouse events on its viewport, so the filter sits there and not on
    // the view. Tracking is needed for moves with no button held.
    _view->viewport()->installEventFilter(this);
    _view->setFocusPolicy(Qt::NoFocus);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("uptimeScroll"));
    _scroll->setWidget(_view);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the always visible scroll bar is added to the bar's height, or it would cover the
    // lower part of the slots.
    _scroll->setFixedHeight(kBarHeight + _scroll->horizontalScrollBar()->sizeHint().height() + 4);
    // The newest time is in view once the area knows its width.
    QTimer::singleShot(0, _scroll, [scroll = _scroll] {
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    });

    _title = new QLabel;
    QFont heading = _title->font();
    heading.setWeight(QFont::DemiBold);
    _title->setFont(heading);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(14);
    // Online, offline, stale, no data.
    for (int i = 0; i < 4; ++i) {
        QLabel *item = legendItem();
        _legend.append(item);
        legend->addWidget(item);
    }
    legend->addStretch(1);
    _detail = new QLabel;
    _detail->setObjectName(QStringLiteral("uptimeDetail"));
    _detail->setTextFormat(Qt::PlainText);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_title);
    column->addLayout(legend);
    column->addWidget(_scroll);
    column->addWidget(_detail);
    followLocale(this, [this] { setTexts(); });
}

void UptimeTimeline::setTexts()
{
    const AppLocalizations &t = l10n();
    _title->setText(t.last24Hours());
    // Names, colours and the labels in _legend are matched by position, so all three must keep the
    // order online, offline, stale, no data.
    const QStringList names{t.online(), t.offline(), t.stale(), t.noData()};
    const QList<QColor> colors{statusColor(QStringLiteral("online")), statusColor(QStringLiteral("offline")),
                               statusColor(QStringLiteral("stale")), kNeutral};
    for (int i = 0; i < _legend.size(); ++i)
        _legend[i]->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2")
                                .arg(colors[i].name(), names[i].toHtmlEscaped()));
    _detail->setText(detailText());
}

void UptimeTimeline::setData(const QList<MonitorHistoryPoint> &history, const std::optional<HostMonitor> &live,
                             const QDateTime &now)
{
    _slots = uptime_slots::build(history, live, now);
    draw();
    _detail->setText(detailText());
}

// Grouping equal neighbours keeps the chart to a few series instead of up to 2880. With online in
// slots 0 to 9, no data in 10 and 11 and online in 12, two areas are drawn: from 0 to 10 and from
// 12 to 13.
void UptimeTimeline::draw()
{
    _chart->removeAllSeries();
    const QList<QAbstractAxis *> x = _chart->axes(Qt::Horizontal);
    const QList<QAbstractAxis *> y = _chart->axes(Qt::Vertical);
    for (int start = 0; start < _slots.size();) {
        int end = start;
        // Presence is compared apart from the text, or a slot with an empty status would join a
        // run without data. Lower case matches statusColor, so "Online" and "online" form one run.
        while (end + 1 < _slots.size() && _slots[end + 1].status.has_value() == _slots[start].status.has_value()
               && _slots[end + 1].status.value_or(QString()).toLower() == _slots[start].status.value_or(QString()).toLower())
            ++end;
        if (_slots[start].status) {
            auto *top = new QLineSeries;
            top->append(start, 1);
            // The run ends at the right edge of its last slot; without the + 1 a run of one slot
            // would have no width.
            top->append(end + 1, 1);
            auto *bottom = new QLineSeries;
            bottom->append(start, 0);
            bottom->append(end + 1, 0);
            auto *run = new QAreaSeries(top, bottom);
            const QColor color = statusColor(_slots[start].status);
            run->setColor(color);
            run->setBorderColor(color);
            _chart->addSeries(run);
            // Axes can be attached only to a series already in the chart. The shared fixed ranges
            // keep each run at its slots' place.
            run->attachAxis(x.first());
            run->attachAxis(y.first());
        }
        start = end + 1;
    }
}

// Runs without data have no series and so aren't counted.
int UptimeTimeline::runCount() const
{
    return int(_chart->series().size());
}

void UptimeTimeline::hover(std::optional<int> slot)
{
    if (slot)
        slot = std::clamp(*slot, 0, uptime_slots::kSlotCount - 1);
    _hovered = slot;
    _detail->setText(detailText());
}

QString UptimeTimeline::detailText() const
{
    const AppLocalizations &t = l10n();
    // The size check also covers the time before the first setData, when there are no slots yet.
    if (!_hovered || *_hovered >= _slots.size())
        return t.timelineHint();
    const UptimeSlot &slot = _slots.at(*_hovered);
    const auto percent = [&slot](const char *key) {
        return monitor_values::percentLabel(monitor_values::metricPercent(slot.metrics, QLatin1String(key)));
    };
    return monitor_values::formatDateTime(slot.start) + QStringLiteral("  ") + slot.status.value_or(t.timelineNoData())
           + QStringLiteral("  ") + t.cpu() + QLatin1Char(' ') + percent("cpu") + QStringLiteral("  ") + t.ram()
           + QLatin1Char(' ') + percent("ram") + QStringLiteral("  ") + t.disk() + QLatin1Char(' ') + percent("disk");
}

bool UptimeTimeline::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _view->viewport()) {
        // The view has no frame, so x in the viewport starts at slot 0: x = 101 gives 101 / 2 =
        // slot 50.
        if (event->type() == QEvent::MouseMove)
            hover(int(static_cast<QMouseEvent *>(event)->position().x()) / kSlotWidth);
        else if (event->type() == QEvent::Leave)
            hover(std::nullopt);
    }
    // The event is only observed; passing it on leaves the view's own handling in place.
    return QWidget::eventFilter(watched, event);
}
