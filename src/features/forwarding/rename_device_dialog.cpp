/*
 * Asks for a new name for one machine and sends it to the machines notifier. A press on the save
 * button trims the text and starts a coroutine in the dialog's task scope. The dialog closes once
 * the rename has gone through, while a thrown error is reported and shown as a toast instead.
 */
#include "features/forwarding/rename_device_dialog.h"

#include "core/error_sink.h"
#include "l10n/localization_scope.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "features/forwarding/machines_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/dialog_frame.h"
#include "features/forwarding/machines_panel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The dependencies are kept by reference and must outlive the dialog, while the machine is the
// dialog's own copy.
RenameDeviceDialog::RenameDeviceDialog(const ForwardingDependencies &d, Machine machine, QWidget *parent)
    : QDialog(parent), _d(d), _machine(std::move(machine)), _name(new QLineEdit)
{
    setObjectName(QStringLiteral("renameDeviceDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *layout = makeDialogColumn(this, t.renameDevice(), 400);
    _name->setObjectName(QStringLiteral("deviceNameInput"));
    _name->setPlaceholderText(t.deviceName());
    _name->setText(_machine.name);
    layout->addWidget(_name);
    auto *save = new QPushButton(t.save());
    save->setObjectName(QStringLiteral("saveButton"));
    // Stays enabled while a rename runs: each press sends its own request.
    connect(save, &QPushButton::clicked, this, &RenameDeviceDialog::save);
    layout->addLayout(makeDialogButtons(this, {save}));
    _name->setFocus();
}

void RenameDeviceDialog::save()
{
    const QString name = _name->text().trimmed();
    // Text made of spaces only is empty after trimming, so it sends no request either.
    if (name.isEmpty())
        return;
    _tasks.start(saveTask(name), QStringLiteral("machines"), QStringLiteral("machines.renameFromDialog"));
}

QCoro::Task<> RenameDeviceDialog::saveTask(QString name)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await guard(_d.own.machines().rename(_machine.id, name));
        accept();
    } catch (const std::exception &failure) {
        // The report carries the machine's context, while the toast below shows only a general
        // message.
        reportFailure(failure, QStringLiteral("machines"), QStringLiteral("machines.renameFromDialog"),
                      MachinesPanel::reportContext(_machine));
        AppToast::error(this, _d.settings.state(), l10n().somethingWentWrong());
    }
}
