/*
 * Builds the form for a scheduled CSV export and, on saving, packs its values into a
 * DatabaseExportSchedule. User edits and setInterval both pass through edited, which clears the
 * last error. Then save checks the two text fields and either shows an error and leaves the dialog
 * open, or fills _schedule and accepts. The caller reads the result through schedule(), which
 * stays empty until a save succeeds.
 */
#include "features/database_tools/dialogs/export_schedule_dialog.h"

#include "features/database_tools/dialogs/dialog_parts.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/line_icons.h"
#include "ui/line_clamped_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The order here is the order of the entries in the frequency box. Each entry stores its enum
// value as item data, so lookups go by value and reordering is harmless.
constexpr DatabaseExportInterval kExportIntervals[] = {
    DatabaseExportInterval::fifteenMinutes, DatabaseExportInterval::hourly, DatabaseExportInterval::sixHours,
    DatabaseExportInterval::daily,          DatabaseExportInterval::weekly,
};

} // namespace

// The tab title seeds both text fields: "Orders" gives the file prefix "orders", while the name
// comes from a localized default built on the title.
ExportScheduleDialog::ExportScheduleDialog(QString statement, QString folder, const QString &tabTitle,
                                           QString deviceId, Clock clock, QWidget *parent)
    : QDialog(parent)
    , _statement(std::move(statement))
    , _folder(std::move(folder))
    , _deviceId(std::move(deviceId))
    , _clock(std::move(clock))
    , _name(new QLineEdit(l10n().exportDefaultName(tabTitle)))
    , _prefix(new QLineEdit(tabTitle.toLower()))
    , _intervalBox(new QComboBox)
    , _error(makeErrorLine())
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().scheduleCsvExport(), 728,
                                                   lineIcon(LineIcon::Activity, palette().color(QPalette::WindowText)));
    column->addWidget(makeNotice(l10n().scheduleActiveWindowNotice()));
    auto *row = new QHBoxLayout;
    _name->setObjectName(QStringLiteral("name"));
    auto *nameField = new FormField(_name);
    nameField->setLabel(l10n().name());
    _prefix->setObjectName(QStringLiteral("filePrefix"));
    auto *prefixField = new FormField(_prefix);
    prefixField->setLabel(l10n().filePrefix());
    row->addWidget(nameField, 1);
    row->addWidget(prefixField, 1);
    column->addLayout(row);
    _intervalBox->setObjectName(QStringLiteral("frequency"));
    for (DatabaseExportInterval interval : kExportIntervals)
        _intervalBox->addItem(database_export_interval::label(interval), int(interval));
    // _interval starts as hourly, the second entry, so findData returns 1 and the box opens on it.
    _intervalBox->setCurrentIndex(_intervalBox->findData(int(_interval)));
    auto *frequencyField = new FormField(_intervalBox);
    frequencyField->setLabel(l10n().frequency());
    column->addWidget(frequencyField);
    auto *folderLabel = new LineClampedLabel(2);
    folderLabel->setObjectName(QStringLiteral("folder"));
    folderLabel->setFullText(l10n().folderPath(_folder));
    column->addWidget(folderLabel);
    QPlainTextEdit *statementBox = makePreviewBox(60);
    statementBox->setObjectName(QStringLiteral("statement"));
    statementBox->setPlainText(_statement);
    statementBox->setMaximumHeight(150);
    column->addWidget(statementBox);
    column->addWidget(_error);
    QPushButton *create = makePrimaryButton(l10n().createSchedule());
    connect(create, &QPushButton::clicked, this, &ExportScheduleDialog::save);
    column->addLayout(makeFooter(this, nullptr, {create}));

    // textEdited and activated fire on user action only, so setting a text or index from code does
    // not come back through these connections.
    connect(_name, &QLineEdit::textEdited, this, &ExportScheduleDialog::edited);
    connect(_prefix, &QLineEdit::textEdited, this, &ExportScheduleDialog::edited);
    connect(_intervalBox, &QComboBox::activated, this, [this](int index) {
        setInterval(index < 0 ? DatabaseExportInterval::hourly
                              : DatabaseExportInterval(_intervalBox->itemData(index).toInt()));
    });
}

// Serves both the box and outside callers. Updating the box here is harmless after a user's choice
// and cannot loop, since setCurrentIndex does not emit activated.
void ExportScheduleDialog::setInterval(DatabaseExportInterval interval)
{
    _interval = interval;
    _intervalBox->setCurrentIndex(_intervalBox->findData(int(interval)));
    edited();
}

void ExportScheduleDialog::edited()
{
    _errorText.reset();
    showErrorLine(_error, _errorText);
}

void ExportScheduleDialog::save()
{
    const QString name = _name->text().trimmed();
    const QString prefix = _prefix->text().trimmed();
    // Both values are trimmed first, so a field holding only spaces counts as empty. Returning
    // before accept keeps the dialog and its input in place.
    if (name.isEmpty() || prefix.isEmpty()) {
        _errorText = l10n().nameFilePrefixRequired();
        showErrorLine(_error, _errorText);
        return;
    }
    // The clock is read once, so the id and the first run time derive from the same instant.
    const QDateTime now = _clock();
    DatabaseExportSchedule schedule;
    // Milliseconds since the epoch times 1000: 1700000000123 becomes "1700000000123000".
    schedule.id = QString::number(now.toMSecsSinceEpoch() * 1000);
    schedule.name = name;
    schedule.sql = _statement;
    schedule.directory = _folder;
    schedule.filePrefix = prefix;
    schedule.deviceId = _deviceId;
    schedule.interval = _interval;
    schedule.enabled = true;
    // Counts from the moment of saving, not from a round hour: with an interval of 3600 seconds,
    // saving at 10:20 gives 11:20 local time.
    schedule.nextRunAt = now.toLocalTime().addSecs(database_export_interval::durationSeconds(_interval));
    _schedule = schedule;
    accept();
}
