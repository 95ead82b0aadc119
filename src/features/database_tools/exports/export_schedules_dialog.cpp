/*
 * Builds a dialog whose rows mirror the runner's schedules and send the user's switch, run and
 * delete actions back to it. The runner's changed signal leads to refresh, which throws away the
 * rows and builds them again from the current list. Because that destroys the focused control,
 * refresh notes its schedule id and object name first, and restoreFocus looks for the matching
 * control among the new rows. The runner is held by reference and has to outlive the dialog.
 */
#include "features/database_tools/exports/export_schedules_dialog.h"

#include "config/theme.h"
#include "core/async.h"
#include "features/database_tools/dialogs/dialog_parts.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "l10n/locale_format.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

ExportSchedulesDialog::ExportSchedulesDialog(DatabaseExportRunner &runner, std::function<void()> scheduleCurrentQuery,
                                             QWidget *parent)
    : QDialog(parent)
    , _runner(runner)
    , _rows(new QVBoxLayout)
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().scheduledExports(), 808,
                                                   lineIcon(LineIcon::Activity, palette().color(QPalette::WindowText)));
    setFixedHeight(600);
    column->addWidget(makeNotice(l10n().schedulesWindowNotice()));
    auto *list = new QWidget;
    list->setLayout(_rows);
    _rows->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    // The scroll area itself takes no focus, so Tab goes straight to the controls in the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    QPushButton *schedule = makePrimaryButton(l10n().scheduleCurrentQuery());
    schedule->setObjectName(QStringLiteral("scheduleCurrentQuery"));
    schedule->setIcon(lineIcon(LineIcon::Plus, Qt::white, 16));
    connect(schedule, &QPushButton::clicked, this, [this, scheduleCurrentQuery] {
        // The dialog closes first, so whatever the callback opens does not appear on top of it.
        // The callback is captured by value because the constructor's parameter is gone by the
        // time of the click.
        accept();
        scheduleCurrentQuery();
    });
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton *close = makeOutlinedButton(plainLabel(l10n().close()));
    close->setObjectName(QStringLiteral("closeButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a row would
    // then press one of the footer buttons.
    close->setAutoDefault(false);
    schedule->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    footer->addWidget(schedule);
    column->addLayout(footer);
    connect(&runner, &DatabaseExportRunner::changed, this, &ExportSchedulesDialog::refresh);
    refresh();
}

void ExportSchedulesDialog::refresh()
{
    // The rows are made anew on every change: the keyboard goes back to the control it was
    // on, or to its row's switch (a run's spinner); from a deleted row to the next one's.
    std::optional<std::pair<QString, QString>> focus;
    // Only controls inside rows carry scheduleId. Focus on a footer button survives the rebuild
    // and needs no restoring.
    if (QWidget *focused = focusWidget(); focused && focused->property("scheduleId").isValid())
        focus = {focused->property("scheduleId").toString(), focused->objectName()};
    // Copied before the list is cleared, since the old position of a deleted row can be found only
    // here.
    const QStringList before = _shownIds;
    // takeAt hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<DatabaseExportSchedule> &schedules = _runner.schedules();
    if (schedules.isEmpty()) {
        auto *empty = new QLabel(l10n().noScheduledExports());
        empty->setObjectName(QStringLiteral("noSchedules"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
        _rows->addWidget(empty, 1);
        // restoreFocus reads _shownIds to see which rows exist, so it has to be up to date before
        // that call.
        _shownIds.clear();
        if (focus)
            restoreFocus(*focus, before);
        return;
    }
    _shownIds.clear();
    for (const DatabaseExportSchedule &schedule : schedules) {
        _shownIds.append(schedule.id);
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("scheduleRow"));
        row->setFrameShape(QFrame::NoFrame);
        auto *line = new QHBoxLayout(row);
        auto *enabled = new ThemedCheckBox;
        enabled->setObjectName(QStringLiteral("enabled"));
        // Set before toggled is connected, otherwise building a row for an enabled schedule would
        // call the runner and start another rebuild.
        enabled->setChecked(schedule.enabled);
        // A copy for the handlers, which run long after the loop's reference has ended.
        const QString id = schedule.id;
        connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) {
            // Queued: the switch is rebuilt with the list.
            QMetaObject::invokeMethod(this, [this, id, on] { _runner.setEnabled(id, on); }, Qt::QueuedConnection);
        });
        line->addWidget(enabled);
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setText(schedule.name);
        QString detail = database_export_interval::label(schedule.interval) + QStringLiteral(" • ") +
                         l10n().scheduleNextRun(localeDateTime(schedule.nextRunAt));
        if (schedule.lastError)
            detail += QLatin1Char('\n') + *schedule.lastError;
        auto *details = new QLabel;
        details->setObjectName(QStringLiteral("details"));
        details->setTextFormat(Qt::PlainText);
        details->setWordWrap(true);
        details->setText(detail);
        details->setStyleSheet(schedule.lastError ? QStringLiteral("color: %1; font-size: 11px;").arg(brand::kRed.name())
                                                  : QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
        texts->addWidget(name);
        texts->addWidget(details);
        line->addLayout(texts, 1);
        // A running schedule shows a spinner in place of the run button, and its delete button is
        // disabled until the run ends.
        const bool running = _runner.isRunning(id);
        if (running) {
            line->addWidget(new BusySpinner(16));
        } else {
            auto *run = new QToolButton;
            run->setObjectName(QStringLiteral("runNow"));
            run->setAutoRaise(true);
            run->setToolTip(l10n().runNow());
            run->setIcon(lineIcon(LineIcon::Play, brand::kAccent, 16));
            connect(run, &QToolButton::clicked, this, [this, schedule] {
                detach(_runner.run(schedule), QStringLiteral("database"), QStringLiteral("scheduledExportRunNow"));
            });
            line->addWidget(run);
        }
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteSchedule"));
        remove->setAutoRaise(true);
        remove->setEnabled(!running);
        remove->setToolTip(l10n().deleteSchedule());
        remove->setIcon(lineIcon(LineIcon::Trash, palette().color(QPalette::PlaceholderText), 16));
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // Queued because remove reports at once, and the refresh that follows deletes this
            // button, which must not happen while its click is still being delivered.
            QMetaObject::invokeMethod(this, [this, id] { _runner.remove(id); }, Qt::QueuedConnection);
        });
        line->addWidget(remove);
        // Tags each control Tab can reach with its row's id, the mark by which refresh and
        // restoreFocus recognise it. This has to come after the layouts are filled, because adding
        // a widget to them is what makes it a child of the row.
        for (QWidget *control : row->findChildren<QWidget *>()) {
            if (control->focusPolicy() & Qt::TabFocus)
                control->setProperty("scheduleId", schedule.id);
        }
        _rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        _rows->addWidget(divider);
    }
    // Takes up the spare height so that a short list stays at the top.
    _rows->addStretch(1);
    if (focus)
        restoreFocus(*focus, before);
}

void ExportSchedulesDialog::restoreFocus(const std::pair<QString, QString> &focus, const QStringList &before)
{
    auto [id, control] = focus;
    if (!_shownIds.contains(id)) {
        if (_shownIds.isEmpty()) {
            findChild<QPushButton *>(QStringLiteral("closeButton"))->setFocus(Qt::TabFocusReason);
            return;
        }
        // The row that took the deleted one's place, or the last.
        const qsizetype was = std::max<qsizetype>(before.indexOf(id), 0);
        // With a, b, c shown before and b deleted, was is 1 and the list is a, c, so c gets the
        // focus. With c deleted, was is 2, the minimum with the last index gives 1, and b gets it.
        id = _shownIds.value(std::min(was, _shownIds.size() - 1));
        control = QStringLiteral("enabled");
    }
    QWidget *fallback = nullptr;
    // The control with the same name wins, and the row's switch is the second choice. A run button
    // that gave way to a spinner is no longer found, and a disabled delete button is skipped, so
    // both cases end at the switch.
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->property("scheduleId").toString() != id || !widget->isEnabled())
            continue;
        if (widget->objectName() == control) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
        if (widget->objectName() == QLatin1String("enabled"))
            fallback = widget;
    }
    if (fallback)
        fallback->setFocus(Qt::TabFocusReason);
}
