/*
 * Shows the device list as rows or cards and runs the menu actions on a device. A change of the
 * list, the layout or the language rebuilds all entries from the notifier's current state, so the
 * panel keeps no copy of its own. Entries carry a key made from the device id, and a menu request
 * finds its device again by that key. Removal asks first and then goes through the notifier, whose
 * new list brings the panel up to date.
 */
#include "features/forwarding/machines_panel.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "features/forwarding/machines_notifier.h"
#include "settings/settings_notifier.h"
#include "cloud/sentry_reporter.h"
#include "ui/app_toast.h"
#include "ui/panel_items.h"
#include "ui/confirm_dialog.h"
#include "features/forwarding/rename_device_dialog.h"

#include <QDateTime>

namespace {

const QColor kOnline(QStringLiteral("#51CF66"));
const QColor kOffline(QStringLiteral("#6B7280"));
const QColor kDeviceColor(QStringLiteral("#6366F1"));

} // namespace

MachinesPanel::MachinesPanel(const ForwardingDependencies &d, QWidget *parent) : RecordPanel(parent), _d(d)
{
    setObjectName(QStringLiteral("machinesPanel"));
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.own.machines(), &_d.viewLayout})
        connect(watched, &Notifier::changed, this, &MachinesPanel::refresh);
    // The key is looked up in the list as it is now; a device that has left since the entry was
    // drawn opens no menu.
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        for (const Machine &machine : _d.own.machines().state())
            if (QStringLiteral("machine:") + machine.id == key)
                showContextMenu(position, machine);
    });
    followLocale(this, [this] { refresh(); });
}

std::optional<QString> MachinesPanel::lastSeenRelative(const std::optional<QString> &lastSeen, const QDateTime &now)
{
    if (!lastSeen || lastSeen->trimmed().isEmpty())
        return std::nullopt;
    // The form with milliseconds is tried first and then the one without, so both are accepted.
    QDateTime seen = QDateTime::fromString(lastSeen->trimmed(), Qt::ISODateWithMs);
    if (!seen.isValid())
        seen = QDateTime::fromString(lastSeen->trimmed(), Qt::ISODate);
    if (!seen.isValid())
        return std::nullopt;
    // Negative when the time lies ahead of this machine's clock, which then also reads as "just
    // now".
    const qint64 seconds = seen.secsTo(now);
    if (seconds < 60)
        return l10n().lastSeenJustNow();
    if (seconds < 60 * 60)
        return l10n().lastSeenMinutesAgo(seconds / 60);
    if (seconds < 24 * 60 * 60)
        return l10n().lastSeenHoursAgo(seconds / 3600);
    // The divisions drop the remainder: 90 seconds give 1 minute, 7199 seconds 1 hour and 172799
    // seconds 1 day.
    return l10n().lastSeenDaysAgo(seconds / 86400);
}

QVariantMap MachinesPanel::reportContext(const Machine &machine)
{
    // An unknown system or last seen time is sent as empty text, so the keys are the same for
    // every device.
    return {{QStringLiteral("machine_id"), machine.id},
            {QStringLiteral("machine_name"), machine.name},
            {QStringLiteral("machine_online"), machine.online},
            {QStringLiteral("machine_os"), machine.os.value_or(QString())},
            {QStringLiteral("machine_ip_count"), machine.ipAddresses.size()},
            {QStringLiteral("machine_last_seen"), machine.lastSeen.value_or(QString())},
            {QStringLiteral("is_current_device"), false}};
}

void MachinesPanel::refresh()
{
    const QList<Machine> &machines = _d.own.machines().state();
    // The text takes the place of the list, so there is no layout to set and no entry to build.
    if (machines.isEmpty()) {
        showInstead(makeEmptyText(l10n().devicesEmptyText()));
        return;
    }
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    view()->setGrid(grid, {180, 172});
    QList<RecordEntry> entries;
    for (const Machine &machine : machines)
        entries.append(machineEntry(machine, grid));
    showRecords(std::move(entries));
}

RecordEntry MachinesPanel::machineEntry(const Machine &machine, bool grid) const
{
    RecordEntry entry;
    // The menu handler in the constructor builds the same "machine:" text to find the device;
    // change both together.
    entry.key = QStringLiteral("machine:") + machine.id;
    entry.icon = LineIcon::Monitor;
    entry.iconColor = kDeviceColor;
    entry.title = machine.name;
    entry.dot = machine.online ? kOnline : kOffline;
    // value(0) gives empty text for a device without addresses, where at(0) would be out of range.
    const QString address = machine.ipAddresses.value(0);
    const QString os = machine.os.value_or(QString());
    // Worked out when the entry is built, so the age shown moves on only with the next refresh.
    const std::optional<QString> seen = lastSeenRelative(machine.lastSeen, QDateTime::currentDateTime());
    if (grid) {
        entry.status = machine.online ? l10n().online() : l10n().offline();
        entry.subtitle = address;
        if (!os.isEmpty())
            entry.details.append(os);
        if (seen)
            entry.details.append(l10n().deviceLastSeen(*seen));
    } else {
        QStringList parts{address};
        if (seen)
            parts.append(*seen);
        if (!os.isEmpty())
            parts.append(os);
        entry.subtitle = parts.join(QStringLiteral(" \u2022 "));
    }
    return entry;
}

QList<ContextMenuItem> MachinesPanel::menuItems(const Machine &machine)
{
    const AppLocalizations &t = l10n();
    return {
        {t.edit(),
         [this, machine] {
             // open() returns at once, so the dialog lives on the heap and deletes itself on
             // closing. The action holds its own copy of the device, which a refresh of the list
             // does not touch.
             auto *dialog = new RenameDeviceDialog(_d, machine, this);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
         }},
        {t.remove(), [this, machine] { _tasks.start(removeTask(machine), MachinesNotifier::kReportArea, QStringLiteral("machines.removeFromContextMenu")); },
         true},
    };
}

void MachinesPanel::showContextMenu(QPoint globalPosition, const Machine &machine)
{
    _d.reporter.addBreadcrumb(MachinesNotifier::kReportArea, QStringLiteral("Machine context menu opened"), reportContext(machine));
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide.
    _tasks.start(::showContextMenu(this, globalPosition, menuItems(machine)), MachinesNotifier::kReportArea, QStringLiteral("machines.contextMenu"));
}

// Takes the device by value: the coroutine outlives the call that started it, and the list may be
// replaced while the question is open.
QCoro::Task<> MachinesPanel::removeTask(Machine machine)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().removeMachineFromNetwork(machine.name)));
    if (!confirmed)
        co_return;
    try {
        co_await guard(_d.own.machines().remove(machine.id));
    } catch (const std::exception &failure) {
        // Caught here so that the user gets a message; the report adds the device's fields, where
        // the notifier's own carries just the id.
        reportFailure(failure, MachinesNotifier::kReportArea, QStringLiteral("machines.removeFromContextMenu"), reportContext(machine));
        AppToast::error(this, _d.settings.state(), l10n().somethingWentWrong());
    }
}
