/*
 * Shows the account's remote desktops as a list or grid and runs the actions of their menus.
 * Notifiers hold the data; a change in one of them leads to refresh, which builds the entries anew
 * from the current state. The view hands back only string keys, which are matched against the
 * lists to find the host or group meant. Actions that wait for a dialog or the server are
 * coroutines started through run in the panel's task scope, and their writes go to the notifiers
 * rather than to the view.
 */
#include "features/remote_desktop/remote_desktop_panel.h"

#include "features/monitoring/monitor_rights.h"
#include "config/theme.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "inventory_ui/group_dialog.h"
#include "inventory_ui/group_select_dialog.h"
#include "inventory_ui/network_badge.h"
#include "features/remote_desktop/remote_desktop_client_dialog.h"
#include "features/remote_desktop/remote_desktop_dialog.h"
#include "features/forwarding/machines_notifier.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "inventory/account_lists.h"
#include "features/monitoring/monitoring_notifier.h"
#include "host_keys/host_key_dialog.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/color_palette.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/panel_items.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

const QSize kRdCardSize(180, 170);
const QString kRdArea = QStringLiteral("remote-desktop");

// Details attached to a failure report. Label, hostname and username are left out, so the report
// identifies the host by id only.
QVariantMap rdContext(const RemoteDesktopHost &host)
{
    return {{QStringLiteral("remote_desktop_id"), host.id},
            {QStringLiteral("protocol"), host.protocol},
            {QStringLiteral("is_shared"), host.isShared}};
}

} // namespace

RemoteDesktopPanel::RemoteDesktopPanel(RemoteDesktopDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("remoteDesktopPanel"));
    view()->setMarkPainter(NetworkBadge::markPainter(this));
    // The key is looked up in the list as it is now, so a host that has gone since the row was
    // drawn simply matches nothing.
    connect(view(), &RecordListView::recordActivated, this, [this](const QString &key) {
        for (const RemoteDesktopHost &host : _d.own.remoteDesktopHosts().state())
            if (hostKey(host.id) == key)
                return connectHost(host);
    });
    // Takes the part after the first colon: "group:42" gives 42 and "group:-7" gives -7. This must
    // stay in step with sectionKey.
    connect(view(), &RecordListView::groupToggled, this,
            [this](const QString &key) { toggleSection(key.section(QLatin1Char(':'), 1).toLongLong()); });
    connect(view(), &RecordListView::menuRequested, this, &RemoteDesktopPanel::onMenuRequested);
    // These are the sources refresh reads, directly or through statusOf and canManage; a new
    // source used there has to be added here too. The list type is spelled out because the
    // pointers have different types and could not be deduced as one.
    for (Notifier *watched : std::initializer_list<Notifier *>{
             &_d.own.remoteDesktopHosts(), &_d.own.remoteDesktopGroups(), &_d.lists.hosts(), &_d.machines,
             &_d.monitoring, &_d.viewLayout, &_d.auth, &_d.lists.companyAccess()})
        connect(watched, &Notifier::changed, this, &RemoteDesktopPanel::refresh);
    followLocale(this, [this] { refresh(); });
    refresh();
    // After the first frame, while still shown and signed in; the lists fill in as they come.
    QTimer::singleShot(0, this, [this] {
        // The user may have signed out between construction and this call. Each fetch below is its
        // own task, so none waits for another to finish. The timer is bound to the panel and does
        // not fire once that is destroyed.
        if (!_d.auth.state().user)
            return;
        _tasks.start(_d.lists.hosts().fetch(), QStringLiteral("hosts"), QStringLiteral("hosts.fetch"));
        _tasks.start(_d.machines.fetch(), QStringLiteral("machines"), QStringLiteral("machines.fetch"));
        _tasks.start(_d.monitoring.fetch(), QStringLiteral("monitoring"), QStringLiteral("monitoring.fetch"));
        _tasks.start(_d.own.remoteDesktopHosts().fetch(), kRdArea, QStringLiteral("remoteDesktop.hosts.fetch"));
        _tasks.start(_d.own.remoteDesktopGroups().fetch(), kRdArea, QStringLiteral("remoteDesktop.groups.fetch"));
    });
}

// Worked out afresh on each call, so section headers and both menus follow the current user and
// company rights.
bool RemoteDesktopPanel::canManage() const
{
    return canManageAccountResources(_d.auth.state().user, _d.lists.companyAccess().state());
}

void RemoteDesktopPanel::toggleSection(qint64 sectionId)
{
    // QSet::remove returns true if the id was in the set, which means the section was collapsed
    // and is now open. Otherwise the id is inserted. Sections start open because the set starts
    // empty.
    if (!_collapsed.remove(sectionId))
        _collapsed.insert(sectionId);
    refresh();
}

QString RemoteDesktopPanel::hostKey(qint64 hostId)
{
    // The prefix keeps hosts and sections apart in the one key space of the view: host 7 is
    // "rd:7", while group 7 is "group:7".
    return QStringLiteral("rd:") + QString::number(hostId);
}

QString RemoteDesktopPanel::sectionKey(qint64 sectionId)
{
    return QStringLiteral("group:") + QString::number(sectionId);
}

RemoteDesktopStatus RemoteDesktopPanel::statusOf(const RemoteDesktopHost &host) const
{
    // Matches the host against the SSH hosts, machines and monitors of this moment; nothing is
    // cached, so both the row's mark and the menu ask again.
    return RemoteDesktopStatus::of(host, _d.lists.hosts().state(), _d.machines.state(),
                                   _d.monitoring.state());
}

void RemoteDesktopPanel::refresh()
{
    // Signed out comes before the check for empty lists, so the panel is left blank instead of
    // telling a signed-out user that there are no remote desktops.
    if (!_d.auth.state().user) {
        showInstead(new QWidget);
        return;
    }
    const QList<RemoteDesktopHost> &hosts = _d.own.remoteDesktopHosts().state();
    const QList<RemoteDesktopGroup> &groups = _d.own.remoteDesktopGroups().state();
    // Both lists must be empty: a group without hosts still deserves its header, under which a new
    // user can see where hosts would go.
    if (hosts.isEmpty() && groups.isEmpty()) {
        showInstead(makeEmptyText(l10n().remoteDesktopsEmptyText()));
        return;
    }
    view()->setGrid(_d.viewLayout.state() == QLatin1String("grid"), kRdCardSize);
    const RemoteDesktopDisplay display = RemoteDesktopDisplay::build(hosts, groups);
    const bool manage = canManage();
    QList<RecordEntry> entries;
    // Room for each host plus two entries per section, the header and a possible line for an empty
    // group. Five hosts and two sections reserve 9.
    entries.reserve(hosts.size() + 2 * display.sections.size());
    for (const RemoteDesktopSection &section : display.sections) {
        RecordEntry header;
        header.key = sectionKey(section.group.id);
        header.icon = LineIcon::Folder;
        // A colour text that cannot be read as a colour falls back to the accent.
        header.iconColor = hexToColorOr(section.group.color, brand::kAccent);
        header.title = section.group.name;
        header.collapsed = _collapsed.contains(section.group.id);
        // Keep this in line with groupMenuItems, which returns nothing for project sections or
        // without management rights; otherwise a header would offer an empty menu.
        header.hasMenu = !section.isProject() && manage;
        // The header is moved away here, so its fields have to be set before this call.
        appendGroup(entries, std::move(header), section.hosts, l10n().noRemoteDesktopHostsInGroup(),
                    [this](const RemoteDesktopHost &host) { return hostEntry(host, true); });
    }
    appendUngrouped(entries, display.ungrouped, [this](const RemoteDesktopHost &host) { return hostEntry(host, false); });
    showRecords(std::move(entries));
}

RecordEntry RemoteDesktopPanel::hostEntry(const RemoteDesktopHost &host, bool indented) const
{
    RecordEntry entry;
    entry.key = hostKey(host.id);
    entry.icon = host.isVnc() ? LineIcon::Maximize : LineIcon::Monitor;
    entry.iconColor = hexToColorOr(host.color, brand::kAccent);
    entry.title = host.label;
    entry.subtitle = host.addressLabel();
    entry.indent = indented ? 16 : 0;
    entry.leadTag = RecordTag{host.protocolLabel(), entry.iconColor};
    // A host can be shared without a project name; it then gets no tag rather than an empty one.
    if (host.isShared && !host.projectName.value_or(QString()).isEmpty())
        entry.tags.append(projectTag(host.projectName));
    const RemoteDesktopStatus status = statusOf(host);
    // No matching monitor is passed on as an empty optional, which keeps it distinct from a
    // monitor whose status is some text.
    entry.mark = NetworkBadge(status.network, status.online,
                              status.monitor ? std::optional<QString>(status.monitor->status) : std::nullopt)
                     .toVariant();
    return entry;
}

void RemoteDesktopPanel::onMenuRequested(const QString &key, QPoint globalPosition)
{
    // Hosts are searched first, then the user's own groups. A key that matches neither opens no
    // menu.
    for (const RemoteDesktopHost &host : _d.own.remoteDesktopHosts().state())
        if (hostKey(host.id) == key) {
            _tasks.start(showContextMenu(this, globalPosition, hostMenuItems(host)), kRdArea,
                         QStringLiteral("remoteDesktop.hostMenu"));
            return;
        }
    for (const RemoteDesktopGroup &group : _d.own.remoteDesktopGroups().state())
        if (sectionKey(group.id) == key) {
            _tasks.start(showContextMenu(this, globalPosition, groupMenuItems(group)), kRdArea,
                         QStringLiteral("remoteDesktop.groupMenu"));
            return;
        }
}

QList<ContextMenuItem> RemoteDesktopPanel::hostMenuItems(const RemoteDesktopHost &host)
{
    const AppLocalizations &t = l10n();
    // Connecting is offered whatever the user's rights are. The actions capture the host by value,
    // because the menu can stay open while a fetch replaces the list.
    QList<ContextMenuItem> items{{t.connect(), [this, host] { connectHost(host); }}};
    const RemoteDesktopStatus status = statusOf(host);
    const std::optional<User> &user = _d.auth.state().user;
    // The test for an SSH host comes first since the next operand dereferences it. A remote
    // desktop that matches no SSH host can't have monitoring started from here.
    const bool canStart = status.sshHost
                          && monitor_rights::canStartMonitor(*status.sshHost, status.monitor, user,
                                                           _d.lists.companyAccess().state().currentCompanyRole);
    const bool canStop = monitor_rights::canStopMonitor(status.monitor, user);
    if (canStart || canStop)
        items.append(ContextMenuItem::divider());
    // The SSH host is copied into the action: status is a local and is gone by the time the entry
    // is chosen.
    if (canStart)
        items.append({t.startMonitor(), [this, host, ssh = *status.sshHost] {
                          run(startMonitorTask(host, ssh), QStringLiteral("remoteDesktop.startMonitor"));
                      }});
    // The monitor is dereferenced as the entry is built, so canStop must be true only when there
    // is one. Just its id is kept for the task.
    if (canStop)
        items.append({t.stopMonitor(), [this, host, id = status.monitor->id] {
                          run(stopMonitorTask(host, id), QStringLiteral("remoteDesktop.stopMonitor"));
                      }});
    // Shared hosts can be connected to and monitored, but not regrouped, edited or deleted here,
    // even by a user with management rights.
    if (canManage() && !host.isShared) {
        items.append(ContextMenuItem::divider());
        if (!host.groupId) {
            items.append({t.addToGroup(), [this, host] { showGroupSelect(host); }});
        } else {
            items.append({t.moveToGroup(), [this, host] { showGroupSelect(host); }});
            items.append({t.removeFromGroup(), [this, host] { removeFromGroup(host); }});
        }
        items.append(ContextMenuItem::divider());
        items.append({t.edit(), [this, host] { editHost(host); }});
        items.append(ContextMenuItem::divider());
        items.append({t.delete_(), [this, host] { deleteHost(host); }, true});
    }
    return items;
}

QList<ContextMenuItem> RemoteDesktopPanel::groupMenuItems(const RemoteDesktopGroup &group)
{
    // Negative ids belong to project sections, which are not groups of the user and so can't be
    // edited or deleted.
    if (group.id < 0 || !canManage())
        return {};
    const AppLocalizations &t = l10n();
    return {{t.edit(), [this, group] { run(groupDialogTask(group), QStringLiteral("remoteDesktop.groupDialog")); }},
            {t.delete_(), [this, group] { deleteGroup(group); }, true}};
}

void RemoteDesktopPanel::run(QCoro::Task<> task, const QString &operation)
{
    _tasks.start(std::move(task), kRdArea, operation);
}

void RemoteDesktopPanel::connectHost(const RemoteDesktopHost &host)
{
    run(connectTask(host), QStringLiteral("remoteDesktop.connect"));
}

// The host is taken by value, here and in the other tasks: the coroutine goes on after its caller
// has returned, and the list the host came from may have changed by then.
QCoro::Task<> RemoteDesktopPanel::connectTask(RemoteDesktopHost host)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The dialog is a child of the panel and can be destroyed with it during the wait. QPointer
    // then turns null, so the cleanup below skips it.
    QPointer<RemoteDesktopClientDialog> dialog = new RemoteDesktopClientDialog({_d.companion, _d.urlLauncher, _d.settings}, host, this);
    const int result = co_await dialogOutcome(dialog);
    if (dialog)
        dialog->deleteLater();
    // The guard is asked before the panel is used again; a cancelled task must not reach the
    // toast, which needs a living parent.
    if (guard.cancelled() || result != QDialog::Accepted)
        co_return;
    AppToast::success(this, _d.settings.state(),
                      l10n().rdOpeningWith(host.label, host.protocolLabel()));
}

QCoro::Task<> RemoteDesktopPanel::startMonitorTask(RemoteDesktopHost host, Host sshHost)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        // A password follows the key exchange: a new host key is asked about first.
        const HostKeyPrompter askHostKey = hostKeyDialogPrompter(this);
        const HostMonitor monitor = co_await guard(_d.monitoring.startMonitor(sshHost, askHostKey));
        // The started monitor may come back without its host; the remote desktop's label then
        // stands in for the name.
        AppToast::success(this, _d.settings.state(),
                          l10n().monitoringStartedFor(monitor.host ? monitor.host->label : host.label));
    } catch (const std::exception &failure) {
        // Once the panel is gone there is nothing to show a toast on.
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

QCoro::Task<> RemoteDesktopPanel::stopMonitorTask(RemoteDesktopHost host, qint64 monitorId)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().stopMonitoringConfirm(host.label), l10n().stop(), false));
    if (!confirmed)
        co_return;
    try {
        // Stopping can raise the host key question as well, so it gets a prompter just as starting
        // does.
        const HostKeyPrompter askHostKey = hostKeyDialogPrompter(this);
        co_await guard(_d.monitoring.stopMonitor(monitorId, askHostKey));
        AppToast::show(this, _d.settings.state(), l10n().monitoringStoppedFor(host.label));
    } catch (const std::exception &failure) {
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

// Every host write of the panel: a failure is reported and shown.
QCoro::Task<> RemoteDesktopPanel::updateHost(RemoteDesktopHost host, QJsonObject body, QString operation)
{
    // The host supplies the id and the report's context, the body is what gets sent. A failure
    // ends here, so the awaiting task completes normally and can't tell from it whether the write
    // succeeded.
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await guard(_d.own.remoteDesktopHosts().update(host.id, std::move(body)));
    } catch (const std::exception &failure) {
        reportFailure(failure, kRdArea, operation, rdContext(host));
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void RemoteDesktopPanel::editHost(const RemoteDesktopHost &host)
{
    // The dialog deletes itself when closed. open() returns at once, so nothing is awaited and no
    // task is needed.
    auto *dialog = new RemoteDesktopDialog(_d, host.protocol, host, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void RemoteDesktopPanel::showGroupSelect(const RemoteDesktopHost &host)
{
    run(groupSelectTask(host), QStringLiteral("remoteDesktop.groupSelect"));
}

QCoro::Task<> RemoteDesktopPanel::groupSelectTask(RemoteDesktopHost host)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<GroupFields> candidates;
    // A snapshot of the user's own groups as the dialog opens; project sections are not among them
    // and can't be chosen.
    for (const RemoteDesktopGroup &group : _d.own.remoteDesktopGroups().state())
        candidates.append({group.id, group.name, group.color});
    const RemoteDesktopDependencies d = _d;
    // Captures a copy of the dependencies rather than the panel, so the callback does not rely on
    // the panel being alive.
    GroupSelectDialog::AddGroup addGroup = [d](QWidget *parent) {
        return GroupDialog::askNew(parent, d.own.remoteDesktopGroups(), d.settings, kRdArea);
    };
    QPointer<GroupSelectDialog> dialog = new GroupSelectDialog(candidates, host.groupId, std::move(addGroup), kRdArea, this);
    const int result = co_await guard(dialogOutcome(dialog));
    if (!dialog)
        co_return;
    // Read the choice before the dialog is handed over for deletion.
    const std::optional<qint64> chosen = dialog->chosenGroupId();
    dialog->deleteLater();
    // Accepting without a chosen group changes nothing, just like cancelling.
    if (result != QDialog::Accepted || !chosen)
        co_return;
    // The update sends the host's whole JSON, not only the changed key. Moving from group 3 to 5
    // sends the fields as they were, sealed credentials included, with "group_id" replaced by 5.
    QJsonObject body = host.toJson();
    body.insert(QStringLiteral("group_id"), *chosen);
    // Named after the state before the write: a host that had a group is moved, one without is
    // added.
    const QString operation =
        host.groupId ? QStringLiteral("remoteDesktop.moveToGroup") : QStringLiteral("remoteDesktop.addToGroup");
    co_await updateHost(host, std::move(body), operation);
}

void RemoteDesktopPanel::removeFromGroup(const RemoteDesktopHost &host)
{
    run(removeFromGroupTask(host), QStringLiteral("remoteDesktop.removeFromGroup"));
}

QCoro::Task<> RemoteDesktopPanel::removeFromGroupTask(RemoteDesktopHost host)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().removeFromGroupConfirm(host.label), l10n().remove(), false));
    if (!confirmed)
        co_return;
    QJsonObject body = host.toJson();
    // The key is sent with an explicit null, not dropped from the body.
    body.insert(QStringLiteral("group_id"), QJsonValue::Null);
    co_await updateHost(host, std::move(body), QStringLiteral("remoteDesktop.removeFromGroup"));
}

void RemoteDesktopPanel::deleteHost(const RemoteDesktopHost &host)
{
    run(deleteHostTask(host), QStringLiteral("remoteDesktop.delete"));
}

QCoro::Task<> RemoteDesktopPanel::deleteHostTask(RemoteDesktopHost host)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteRemoteDesktopConfirm(host.protocolLabel(), host.label)));
    if (!confirmed)
        co_return;
    try {
        co_await _d.own.remoteDesktopHosts().remove(host.id);
    } catch (const std::exception &failure) {
        // The report comes before the guard is asked, so a failed delete is still reported if the
        // panel has closed meanwhile; only the toast is skipped.
        reportFailure(failure, kRdArea, QStringLiteral("remoteDesktop.delete"), rdContext(host));
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void RemoteDesktopPanel::deleteGroup(const RemoteDesktopGroup &group)
{
    run(deleteGroupTask(group), QStringLiteral("remoteDesktop.deleteGroup"));
}

QCoro::Task<> RemoteDesktopPanel::deleteGroupTask(RemoteDesktopGroup group)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteGroupConfirm(group.name)));
    if (!confirmed)
        co_return;
    try {
        co_await _d.own.remoteDesktopGroups().remove(group.id);
    } catch (const std::exception &failure) {
        // As with deleting a host, the report does not depend on the panel still being there. The
        // group's id is its only context.
        reportFailure(failure, kRdArea, QStringLiteral("remoteDesktop.deleteGroup"), {{QStringLiteral("group_id"), group.id}});
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

QCoro::Task<> RemoteDesktopPanel::groupDialogTask(RemoteDesktopGroup group)
{
    // Passing the existing group makes this an edit, where askNew serves the creation of one.
    co_await GroupDialog::ask(this, _d.own.remoteDesktopGroups(), _d.settings, std::optional(group), kRdArea);
}
