/*
 * Edits a group's name and colour and saves them through the write function it was given. A click
 * on save checks the name, locks the button and starts a task; success stores the reply and
 * accepts the dialog, failure shows a toast and unlocks the button. askFields waits for the dialog
 * to close, picks up the stored reply and disposes of the dialog.
 */
#include "inventory_ui/group_dialog.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "inventory/host.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/color_palette_row.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/form_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

GroupDialog::GroupDialog(Write write, SettingsNotifier &settings, std::optional<GroupFields> group, QString area,
                         QWidget *parent)
    : QDialog(parent),
      _write(std::move(write)),
      _settings(settings),
      _group(std::move(group)),
      _area(std::move(area)),
      _name(new QLineEdit),
      _nameField(new FormField(_name)),
      _colors(new ColorPaletteRow(_group ? _group->color : kDefaultRecordColor)),
      _save(new QPushButton)
{
    setObjectName(QStringLiteral("groupDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, _group ? t.editGroup() : t.addGroupTitle(), 400);
    _nameField->setLabel(t.name());
    _name->setPlaceholderText(t.production());
    if (_group)
        _name->setText(_group->name);
    layout->addWidget(_nameField);
    auto *colorCaption = new QLabel(t.color());
    colorCaption->setProperty("fieldLabel", true);
    layout->addWidget(colorCaption);
    layout->addWidget(_colors);
    _save->setObjectName(QStringLiteral("saveButton"));
    layout->addSpacing(4);
    layout->addLayout(makeDialogButtons(this, {_save}));
    connect(_save, &QPushButton::clicked, this, &GroupDialog::save);
    // Also gives the button its first caption.
    setSaving(false);
}

// The QPointer turns null if the dialog is destroyed during the wait, for example along with its
// parent; the answer is then none.
QCoro::Task<std::optional<GroupFields>> GroupDialog::askFields(QPointer<GroupDialog> dialog)
{
    // With delete-on-close the dialog could be gone before savedGroup() is read, so deletion is
    // left to the deleteLater below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const int result = co_await dialogOutcome(dialog);
    if (!dialog)
        co_return std::nullopt;
    const std::optional<GroupFields> saved = result == QDialog::Accepted ? dialog->savedGroup() : std::nullopt;
    dialog->deleteLater();
    co_return saved;
}

void GroupDialog::setSaving(bool saving)
{
    _saving = saving;
    _save->setEnabled(!saving);
    _save->setText(saving ? l10n().saving() : l10n().save());
}

void GroupDialog::save()
{
    // One write at a time: a second one during a create could add the group twice.
    if (_saving)
        return;
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _nameField->setError(l10n().nameRequired());
        return;
    }
    // Locked before the task starts, so a write that finishes at once can still unlock the button
    // at its end.
    setSaving(true);
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("color"), _colors->chosen()}};
    _tasks.start(saveTask(std::move(body)), _area, QStringLiteral("groups.save"));
}

QCoro::Task<> GroupDialog::saveTask(QJsonObject body)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The id alone decides between changing a group and creating one.
    const std::optional<qint64> id = _group ? std::optional<qint64>(_group->id) : std::nullopt;
    try {
        const GroupFields saved = co_await guard(_write(id, std::move(body)));
        // Must be set before accept(), because askFields reads it once the dialog is accepted.
        _saved = saved;
        accept();
    } catch (const std::exception &failure) {
        reportFailure(failure, _area, id ? QStringLiteral("groups.update") : QStringLiteral("groups.create"),
                      {{QStringLiteral("group_id"), id ? QVariant(*id) : QVariant()}});
        // After a cancellation neither the toast nor the button is touched.
        if (guard.cancelled())
            co_return;
        AppToast::error(this, _settings.state(), failureText(failure));
    }
    setSaving(false);
}
