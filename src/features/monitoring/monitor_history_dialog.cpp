/*
 * Shows a monitor's latest metrics and its uptime, and opens the list of raw samples. The
 * constructor picks the first metrics to show, builds the widgets and then hands over to follow(),
 * which runs once at the end and again on each change of the monitoring state. The history stays
 * as it was passed in; only the metrics and the live monitor given to the timeline move on.
 */
#include "features/monitoring/monitor_history_dialog.h"

#include "features/monitoring/history_data_dialog.h"
#include "features/monitoring/metric_gauge.h"
#include "features/monitoring/monitor_values.h"
#include "features/monitoring/monitoring_notifier.h"
#include "features/monitoring/uptime_timeline.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys, colours, gauges and captions are matched by index, so a new key needs an entry at the same
// place in each of those lists.
const QStringList kGaugeKeys{QStringLiteral("cpu"), QStringLiteral("ram"), QStringLiteral("disk")};

} // namespace

MonitorHistoryDialog::MonitorHistoryDialog(MonitoringDependencies dependencies, HostMonitor monitor,
                                           QList<MonitorHistoryPoint> history, QWidget *parent)
    : QDialog(parent), _d(dependencies), _monitor(std::move(monitor)), _history(std::move(history))
{
    setObjectName(QStringLiteral("monitorHistoryDialog"));
    setModal(true);
    // The last sample is taken as the newest, so the history must come oldest first. The monitor's
    // own metrics serve only when there is no history.
    _latest = !_history.isEmpty() ? _history.last().metrics : _monitor.lastMetrics.value_or(QJsonObject());

    auto *gauges = new QHBoxLayout;
    const QList<QColor> colors{QColor(QStringLiteral("#3B82F6")), QColor(QStringLiteral("#8B5CF6")),
                               QColor(QStringLiteral("#F59E0B"))};
    for (int i = 0; i < kGaugeKeys.size(); ++i) {
        auto *gauge = new MetricGauge(QString(), colors[i]);
        gauge->setObjectName(kGaugeKeys[i] + QStringLiteral("Gauge"));
        _gauges.append(gauge);
        gauges->addWidget(gauge);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    _timeline = new UptimeTimeline;

    auto *buttons = new QDialogButtonBox;
    auto *data = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    data->setObjectName(QStringLiteral("historyData"));
    auto *close = buttons->addButton(QDialogButtonBox::Close);
    close->setDefault(true);
    connect(data, &QPushButton::clicked, this, &MonitorHistoryDialog::openData);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addLayout(gauges);
    column->addWidget(divider);
    column->addWidget(_timeline);
    column->addWidget(buttons);
    resize(720, sizeHint().height());

    // The gauges and the data button are built with empty text and get their captions here.
    followLocale(this, [this, data, close] {
        const AppLocalizations &t = l10n();
        setWindowTitle(t.hostHistoryTitle(hostLabel()));
        const QStringList labels{t.cpu(), t.ram(), t.disk()};
        for (int i = 0; i < _gauges.size(); ++i)
            _gauges[i]->setLabel(labels[i]);
        data->setText(plainLabel(t.data()));
        close->setText(plainLabel(t.close()));
    });
    connect(&_d.monitoring, &Notifier::changed, this, &MonitorHistoryDialog::follow);
    // Must come after the gauges and the timeline exist, since it writes to both.
    follow();
}

QString MonitorHistoryDialog::hostLabel() const
{
    // The translated word for a host stands in only when the monitor has no host object; an empty
    // label is returned as it is.
    return _monitor.host ? _monitor.host->label : l10n().host();
}

MetricGauge *MonitorHistoryDialog::gauge(const QString &key) const
{
    // An unknown key gives a null pointer.
    const qsizetype at = kGaugeKeys.indexOf(key);
    return at >= 0 ? _gauges.at(at) : nullptr;
}

void MonitorHistoryDialog::follow()
{
    // The monitor may have left the state or have no metrics yet; the gauges then keep the last
    // values shown, while the timeline is told that there is no live monitor.
    const std::optional<HostMonitor> live = _d.monitoring.state().monitorById(_monitor.id);
    if (live && live->lastMetrics)
        _latest = *live->lastMetrics;
    for (int i = 0; i < _gauges.size(); ++i)
        _gauges[i]->setValue(monitor_values::metricPercent(_latest, kGaugeKeys[i]));
    _timeline->setData(_history, live, QDateTime::currentDateTime());
}

void MonitorHistoryDialog::openData()
{
    auto *dialog = new HistoryDataDialog(_d, hostLabel(), _history, this);
    // open() returns at once, so the dialog frees itself when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
