/*
 * Lists the recorded monitor points of one host, the last one first, and saves them as a CSV file.
 * The dialog works on its own copy of the history, so the rows and the download hold the same
 * points. downloadCsv() gets its target through _choosePath, which the constructor sets to the
 * standard save dialog, and reports the outcome in a toast.
 */
#include "features/monitoring/history_data_dialog.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/monitoring/monitor_values.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"
#include "ui/record_list_view.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Returns an empty string when the user cancels, which downloadCsv() takes as the sign to stop.
QString chooseCsvPath(QWidget *parent, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(parent, QString(), suggestedName, QStringLiteral("CSV (*.csv)"));
}

RecordEntry pointEntry(const MonitorHistoryPoint &point, int index)
{
    const AppLocalizations &t = l10n();
    const auto percent = [&point](const char *key) {
        return monitor_values::percentLabel(monitor_values::metricPercent(point.metrics, QLatin1String(key)));
    };
    RecordEntry entry;
    // The index keeps keys distinct even if two points share an id: id 7 at positions 0 and 1
    // gives "point:7:0" and "point:7:1".
    entry.key = QStringLiteral("point:%1:%2").arg(point.id).arg(index);
    entry.icon = LineIcon::Activity;
    entry.title = monitor_values::formatTimestamp(point.receivedAt);
    // A point without a status is shown as online.
    entry.subtitle = monitor_values::statusText(point.status.value_or(QStringLiteral("online")));
    entry.badges = {{t.cpu() + QLatin1Char(' ') + percent("cpu") + QStringLiteral("  ") + t.ram() + QLatin1Char(' ')
                         + percent("ram") + QStringLiteral("  ") + t.disk() + QLatin1Char(' ') + percent("disk"),
                     QColor(QStringLiteral("#64748B")), false}};
    entry.hasMenu = false;
    return entry;
}

} // namespace

HistoryDataDialog::HistoryDataDialog(MonitoringDependencies dependencies, QString hostLabel,
                                     QList<MonitorHistoryPoint> history, QWidget *parent)
    : QDialog(parent), _d(dependencies), _hostLabel(std::move(hostLabel)), _history(std::move(history)),
      _choosePath(chooseCsvPath)
{
    setObjectName(QStringLiteral("historyDataDialog"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    QLabel *none = nullptr;
    if (_history.isEmpty()) {
        none = makeEmptyText(QString());
        none->setObjectName(QStringLiteral("noHistory"));
        column->addWidget(none, 1);
    } else {
        _list = new RecordListView;
        _list->setObjectName(QStringLiteral("historyPoints"));
        _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QList<RecordEntry> entries;
        // Walks backwards so that the end of the history comes first, while each row keeps its
        // position in _history: three points give 2, 1, 0. The index has to be signed, or the test
        // for >= 0 would never fail.
        for (qsizetype i = _history.size() - 1; i >= 0; --i)
            entries.append(pointEntry(_history.at(i), int(i)));
        _list->records().setEntries(std::move(entries));
        column->addWidget(_list, 1);
    }
    auto *buttons = new QDialogButtonBox;
    // The text is left empty here and filled by the locale callback below. The action role keeps
    // the dialog open after a click.
    _download = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    _download->setObjectName(QStringLiteral("downloadCsv"));
    _download->setEnabled(!_history.isEmpty());
    auto *close = buttons->addButton(QDialogButtonBox::Close);
    connect(_download, &QPushButton::clicked, this, &HistoryDataDialog::downloadCsv);
    // The standard Close button has the reject role, so it arrives through this signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(640, 480);
    // none is null when there are points, hence the check inside. The captured widgets belong to
    // the dialog.
    followLocale(this, [this, none, close] {
        const AppLocalizations &t = l10n();
        setWindowTitle(t.historyDataTitle(_hostLabel));
        if (none)
            none->setText(t.noHistoryYet());
        _download->setText(plainLabel(t.downloadCsv()));
        close->setText(plainLabel(t.close()));
    });
}

void HistoryDataDialog::downloadCsv()
{
    // Built before the chooser opens, from what the dialog shows.
    const QByteArray text = monitor_values::historyCsv(_history);
    const QString path = _choosePath(this, monitor_values::historyCsvFileName(_hostLabel));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // before that leaves an existing file as it was.
    QSaveFile file(path);
    // Each step runs only if the one before it worked, and a short write counts as a failure as
    // much as an error does.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        // A file that was not written must not look saved.
        const StateError failure(FailureKind::LocalCouldNotWrite, QStringLiteral("Could not write %1.").arg(path), {path},
                                 file.errorString());
        AppToast::error(this, _d.settings.state(), failureText(failure));
        return;
    }
    AppToast::success(this, _d.settings.state(), l10n().historyCsvDownloaded());
}
