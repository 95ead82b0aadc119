#include "features/forwarding/machines_panel.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "inventory/machines_notifier.h"
#include "settings/settings_notifier.h"
#include "cloud/sentry_reporter.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "features/forwarding/rename_device_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kMachinesArea = QStringLiteral("machines");
const QColor kOnline(QStringLiteral("#51CF66"));
const QColor kOffline(QStringLiteral("#6B7280"));
const QColor kDeviceColor(QStringLiteral("#6366F1"));

QLabel *onlineDot(bool online)
{
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("statusDot"));
    dot->setFixedSize(8, 8);
    dot->setProperty("online", online);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg((online ? kOnline : kOffline).name()));
    return dot;
}

QLabel *dimLabel(const QString &text, int maxWidth = -1)
{
    QLabel *label = makeElidedLabel(text, maxWidth, 12);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

MachinesPanel::MachinesPanel(const ForwardingDependencies &d, QWidget *parent) : RebuildingPanel(parent), _d(d)
{
    setObjectName(QStringLiteral("machinesPanel"));
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.lists.machines(), &_d.viewLayout})
        connect(watched, &Notifier::changed, this, &MachinesPanel::rebuild);
    rebuild();
}

std::optional<QString> MachinesPanel::lastSeenRelative(const std::optional<QString> &lastSeen, const QDateTime &now)
{
    if (!lastSeen || lastSeen->trimmed().isEmpty())
        return std::nullopt;
    QDateTime seen = QDateTime::fromString(lastSeen->trimmed(), Qt::ISODateWithMs);
    if (!seen.isValid())
        seen = QDateTime::fromString(lastSeen->trimmed(), Qt::ISODate);
    if (!seen.isValid())
        return std::nullopt;
    const qint64 seconds = seen.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 60 * 60)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 24 * 60 * 60)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    return QStringLiteral("%1d ago").arg(seconds / 86400);
}

QVariantMap MachinesPanel::reportContext(const Machine &machine)
{
    return {{QStringLiteral("machine_id"), machine.id},
            {QStringLiteral("machine_name"), machine.name},
            {QStringLiteral("machine_online"), machine.online},
            {QStringLiteral("machine_os"), machine.os.value_or(QString())},
            {QStringLiteral("machine_ip_count"), machine.ipAddresses.size()},
            {QStringLiteral("machine_last_seen"), machine.lastSeen.value_or(QString())},
            {QStringLiteral("is_current_device"), false}};
}

QWidget *MachinesPanel::build()
{
    const QList<Machine> &machines = _d.lists.machines().state();
    if (machines.isEmpty())
        return makeEmptyText(QStringLiteral("No devices connected. Click \"Add Device\" to connect one."));
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    QList<QWidget *> items;
    for (const Machine &machine : machines)
        items.append(grid ? buildCard(machine) : buildRow(machine, narrowRows()));
    return makeRecordsBody(items, grid);
}

QWidget *MachinesPanel::buildCard(const Machine &machine)
{
    auto *card = new RecordItem(true);
    card->setProperty("machineId", machine.id);
    card->setFixedWidth(cardWidth(180));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 6, 12);
    layout->setSpacing(6);
    auto *status = new QWidget;
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusLayout->addWidget(onlineDot(machine.online));
    statusLayout->addWidget(dimLabel(machine.online ? QStringLiteral("Online") : QStringLiteral("Offline")));
    layout->addLayout(card->cardTopRow(status));
    layout->addWidget(makeIconLabel(LineIcon::Monitor, kDeviceColor, 32), 0, Qt::AlignHCenter);
    QLabel *name = makeElidedLabel(machine.name, 160, 14, true);
    name->setObjectName(QStringLiteral("machineName"));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(dimLabel(machine.ipAddresses.value(0), 160), 0, Qt::AlignHCenter);
    if (!machine.os.value_or(QString()).isEmpty())
        layout->addWidget(dimLabel(*machine.os, 160), 0, Qt::AlignHCenter);
    if (const auto seen = lastSeenRelative(machine.lastSeen, QDateTime::currentDateTime()))
        layout->addWidget(dimLabel(QStringLiteral("Last seen ") + *seen, 160), 0, Qt::AlignHCenter);
    connect(card, &RecordItem::menuRequested, this, [this, machine](QPoint position) { showContextMenu(position, machine); });
    return card;
}

QWidget *MachinesPanel::buildRow(const Machine &machine, bool narrow)
{
    auto *row = new RecordItem(false);
    row->setProperty("machineId", machine.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(10);
    layout->addWidget(onlineDot(machine.online));
    QLabel *name = makeElidedLabel(machine.name, narrow ? -1 : 240, 13, true);
    name->setObjectName(QStringLiteral("machineName"));
    const std::optional<QString> seen = lastSeenRelative(machine.lastSeen, QDateTime::currentDateTime());
    const QString address = machine.ipAddresses.value(0);
    const QString os = machine.os.value_or(QString());
    if (narrow) {
        auto *lines = new QVBoxLayout;
        lines->addWidget(name);
        lines->addWidget(dimLabel(seen ? address + QStringLiteral(" \u2022 ") + *seen : address));
        if (!os.isEmpty())
            lines->addWidget(dimLabel(os));
        layout->addLayout(lines, 1);
    } else {
        row->setFixedHeight(32);
        layout->addWidget(name);
        layout->addWidget(dimLabel(address, 180));
        if (seen)
            layout->addWidget(dimLabel(QStringLiteral("\u2022 ") + *seen));
        layout->addWidget(dimLabel(os), 1);
    }
    layout->addWidget(row->moreButton());
    connect(row, &RecordItem::menuRequested, this, [this, machine](QPoint position) { showContextMenu(position, machine); });
    return row;
}

QList<ContextMenuItem> MachinesPanel::menuItems(const Machine &machine)
{
    const AppLocalizations &t = l10n();
    return {
        {t.edit(),
         [this, machine] {
             auto *dialog = new RenameDeviceDialog(_d, machine, this);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
         }},
        {t.remove(), [this, machine] { _tasks.start(removeTask(machine), kMachinesArea, QStringLiteral("machines.removeFromContextMenu")); },
         true},
    };
}

void MachinesPanel::showContextMenu(QPoint globalPosition, const Machine &machine)
{
    _d.reporter.addBreadcrumb(kMachinesArea, QStringLiteral("Machine context menu opened"), reportContext(machine));
    _tasks.start(::showContextMenu(this, globalPosition, menuItems(machine)), kMachinesArea, QStringLiteral("machines.contextMenu"));
}

QCoro::Task<> MachinesPanel::removeTask(Machine machine)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().removeMachineFromNetwork(machine.name));
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        co_await _d.lists.machines().remove(machine.id);
    } catch (const std::exception &failure) {
        reportFailure(failure, kMachinesArea, QStringLiteral("machines.removeFromContextMenu"), reportContext(machine));
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), l10n().somethingWentWrong());
    }
}
