/*
 * Shows the hosts as a list or grid and carries out what the user picks on an entry: connect,
 * monitor, edit, move or delete. The notifiers own the data, and a change in them leads either to
 * `refresh`, which rebuilds the rows but reuses unchanged host entries from `_made`, or to
 * `redrawChangedHosts`, which replaces only the rows concerned. Actions on hosts do not touch the
 * rows: they call a notifier, and its change signal brings the redraw. Longer actions are
 * coroutines run by `_tasks` that take their `Host` by value, because the list may change while a
 * dialog is open.
 */
#include "features/hosts/hosts_panel.h"

#include "features/forwarding/device_network.h"
#include "features/monitoring/monitor_rights.h"
#include "config/theme.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/connect_dialog.h"
#include "inventory_ui/group_dialog.h"
#include "features/hosts/delete_group_dialog.h"
#include "inventory_ui/group_select_dialog.h"
#include "features/hosts/host_dialog.h"
#include "inventory_ui/network_badge.h"
#include "features/workspaces/workspace_choice_dialog.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/forwarding/machines_notifier.h"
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
#include "ui/record_panel.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>

namespace {

const QColor kCapabilityColor(QStringLiteral("#22C55E"));
const QSize kHostCardSize(180, 186);

} // namespace

HostsPanel::HostsPanel(HostsDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("hostsPanel"));
    view()->setMarkPainter(NetworkBadge::markPainter(this));
    // The view hands over only a key, and the host is looked up at that moment, so one that has
    // left the list in the meantime is ignored.
    connect(view(), &RecordListView::recordActivated, this, [this](const QString &key) {
        if (const std::optional<Host> host = hostOf(key))
            openHost(*host, HostOpenKind::Terminal);
    });
    // Takes the number after the colon: "group:-100007" gives -100007, the id of a project group.
    connect(view(), &RecordListView::groupToggled, this,
            [this](const QString &key) { toggleGroup(key.section(QLatin1Char(':'), 1).toLongLong()); });
    connect(view(), &RecordListView::menuRequested, this, &HostsPanel::onMenuRequested);
    // The entries in `_made` stay valid for these: they affect the headers, the layout or the text
    // of the empty panel, not a host's own entry.
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.lists.groups(), &_d.viewLayout, &_d.auth,
                                                               &_d.lists.companyAccess()})
        connect(watched, &Notifier::changed, this, &HostsPanel::refresh);
    // Tries the cheap way first. A false means that the rows cannot be patched one by one, and
    // everything is rebuilt.
    connect(&_d.lists.hosts(), &Notifier::changed, this, [this] {
        if (!redrawChangedHosts())
            refresh();
    });
    // A host's entry shows its monitor and its device's state as well.
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.monitoring, &_d.machines})
        connect(watched, &Notifier::changed, this, [this] {
            // `refresh` compares only the hosts themselves and would miss a new monitor or device
            // state, so the cache is emptied to have each shown entry made again.
            _made.clear();
            refresh();
        });
    followLocale(this, [this] { refresh(); });
    // Draws what the lists hold already, without waiting for the fetches below.
    refresh();
    // After the first frame, and only while still shown: the lists this panel shows.
    QTimer::singleShot(0, this, [this] {
        // These are separate tasks, so one failed fetch does not hold back the others.
        _tasks.start(_d.lists.hosts().fetch(), QStringLiteral("hosts"), QStringLiteral("hosts.fetch"));
        _tasks.start(_d.lists.groups().fetch(), QStringLiteral("hosts"), QStringLiteral("groups.fetch"));
        _tasks.start(_d.monitoring.fetch(), QStringLiteral("monitoring"), QStringLiteral("monitoring.fetch"));
    });
}

// The prefix keeps host 5 ("host:5") apart from group 5 ("group:5"), as both kinds of row share
// one set of keys.
QString HostsPanel::hostKey(qint64 hostId)
{
    return QStringLiteral("host:") + QString::number(hostId);
}

QString HostsPanel::groupKey(qint64 groupId)
{
    return QStringLiteral("group:") + QString::number(groupId);
}

void HostsPanel::toggleGroup(qint64 groupId)
{
    // `remove` tells whether the id was in the set: a collapsed group is opened by that call
    // alone, and an open one goes on to be collapsed.
    if (!_collapsed.remove(groupId))
        _collapsed.insert(groupId);
    refresh();
}

void HostsPanel::refresh()
{
    // The display built below points into this list, so nothing may change the notifier's state
    // before the entries are made.
    const QList<Host> &hosts = _d.lists.hosts().state();
    const QList<HostGroup> &groups = _d.lists.groups().state();
    // Groups without a single host still go the normal way, so that they can be seen and managed.
    // Only when both lists are empty does a text take the place of the records.
    if (hosts.isEmpty() && groups.isEmpty()) {
        const bool rights = canManageAccountResources(_d.auth.state().user, _d.lists.companyAccess().state());
        showInstead(makeEmptyText(rights ? l10n().hostsEmptyAddHost() : l10n().hostsEmptyAddGroup()));
        return;
    }
    view()->setGrid(_d.viewLayout.state() == QLatin1String("grid"), kHostCardSize);
    const HostsDisplay display = HostsDisplay::build(hosts, groups);
    // Numbers this pass. Each host entry used in it gets the number, and the ones still carrying
    // an older number are dropped from `_made` at the end.
    ++_refreshes;
    qsizetype shownHosts = 0;
    const auto hostEntry = [&](const Host *host, bool indented) {
        // For a host not seen before, `[]` inserts a blank entry whose `refresh` of 0 means "not
        // made yet"; the passes themselves count from 1.
        MadeEntry &made = _made[host->id];
        // The indent is part of the entry, so a host that moves between a group and the ungrouped
        // part needs a new one even if its other data is the same.
        if (made.refresh == 0 || made.indented != indented || !(made.host == *host)) {
            made.host = *host;
            made.indented = indented;
            made.entry = makeHostEntry(*host, indented);
        }
        // Set on reused entries as well, or the clean-up at the end would throw them out.
        made.refresh = _refreshes;
        ++shownHosts;
        return made.entry;
    };
    QList<RecordEntry> entries;
    // Leaves room for two more rows per group besides the hosts: 10 hosts in 3 groups reserve 16.
    entries.reserve(hosts.size() + 2 * display.groups.size());
    for (const DisplayGroup &shown : display.groups) {
        RecordEntry header;
        header.key = groupKey(shown.group.id);
        header.icon = LineIcon::Folder;
        header.iconColor = hexToColorOr(shown.group.color, brand::kAccent);
        header.title = shown.group.name;
        header.collapsed = _collapsed.contains(shown.group.id);
        // Goes together with `showGroupContextMenu`, which opens nothing for a project group.
        header.hasMenu = !shown.isProject();
        appendGroup(entries, std::move(header), shown.hosts, l10n().noHostsInGroup(),
                    [&](const Host *host) { return hostEntry(host, true); });
    }
    appendUngrouped(entries, display.ungrouped, [&](const Host *host) { return hostEntry(host, false); });
    // Hosts gone, or hidden in a collapsed group.
    if (_made.size() > shownHosts)
        _made.removeIf([this](const auto &made) { return made.value().refresh != _refreshes; });
    showRecords(std::move(entries));
}

// Replaces the rows of changed hosts in place and returns true, or returns false when only a full
// `refresh` gives the right picture. Hosts are first checked and collected, then drawn, so a false
// from the first loop leaves cache and rows as they were.
bool HostsPanel::redrawChangedHosts()
{
    // Needs an unchanged set of host ids and at least one earlier `refresh`, as that is what fills
    // `_made`.
    const RecordListChange change = _d.lists.hosts().lastChange();
    if (!change.sameIds || _refreshes == 0)
        return false;
    // Each changed host must keep its place: the same group, project and form of entry.
    QList<std::pair<MadeEntry *, const Host *>> redrawn;
    for (const Host &host : _d.lists.hosts().state()) {
        if (!change.changed.contains(host.id))
            continue;
        // `_made` holds each host as it was last drawn, so comparing with it shows whether the
        // host has to move. A host hidden in a collapsed group has no entry there and leads to a
        // full refresh.
        const auto made = _made.find(host.id);
        if (made == _made.end() || made->host.groupId != host.groupId || made->host.isTeamHost != host.isTeamHost
            || made->host.teamId != host.teamId || made->host.projectName != host.projectName)
            return false;
        // The pointers into `_made` stay good because nothing is inserted or removed before the
        // loop below uses them.
        redrawn.append({&*made, &host});
        if (redrawn.size() == change.changed.size())
            break;
    }
    // Fewer hosts than changed ids means that some id was not found in the list, so the rows
    // cannot be trusted to match it.
    if (redrawn.size() != change.changed.size())
        return false;
    for (const auto &[made, host] : redrawn) {
        // A false from here may come after some rows were replaced already; the caller's `refresh`
        // then goes over the whole list anyway.
        const int row = view()->records().rowOf(hostKey(host->id));
        if (row < 0)
            return false;
        made->host = *host;
        // Keeps the indent of the old entry, which is still right because the checks above ruled
        // out a move.
        made->entry = makeHostEntry(*host, made->indented);
        view()->records().setEntry(row, made->entry);
    }
    return true;
}

// Builds the entry from the host, its monitor and the state of the network devices. Anything else
// it came to depend on would also have to clear `_made`, or reused entries would go stale.
RecordEntry HostsPanel::makeHostEntry(const Host &host, bool indented) const
{
    RecordEntry entry;
    entry.key = hostKey(host.id);
    entry.icon = LineIcon::Server;
    entry.iconColor = hexToColorOr(host.color, brand::kAccent);
    entry.title = host.label;
    entry.subtitle = host.username + QLatin1Char('@') + host.hostname + QLatin1Char(':') + QString::number(host.port);
    entry.indent = indented ? 16 : 0;
    // A host whose system is absent or "unknown" gets no tag at all instead of an empty one.
    if (const std::optional<QString> os = host_display::osLabel(host))
        entry.leadTag = RecordTag{*os, entry.iconColor};
    if (host.isTeamHost)
        entry.tags.append({host.projectName.value_or(QString()), brand::kAccent});
    if (host.allowsTerminal())
        entry.badges.append({QStringLiteral("SSH"), kCapabilityColor});
    if (host.allowsSftp())
        entry.badges.append({QStringLiteral("SFTP"), kCapabilityColor});
    const std::optional<HostMonitor> monitor = _d.monitoring.state().monitorForHostEndpoint(host);
    entry.mark = NetworkBadge(host.network, device_network::isOnline(host, _d.machines.state()),
                              monitor ? std::optional<QString>(monitor->status) : std::nullopt)
                     .toVariant();
    return entry;
}

// Returns a copy, so the caller can keep it after the list has changed. Group keys never match,
// thanks to their prefix.
std::optional<Host> HostsPanel::hostOf(const QString &key) const
{
    for (const Host &host : _d.lists.hosts().state())
        if (hostKey(host.id) == key)
            return host;
    return std::nullopt;
}

void HostsPanel::onMenuRequested(const QString &key, QPoint globalPosition)
{
    if (const std::optional<Host> host = hostOf(key)) {
        showHostContextMenu(globalPosition, *host);
        return;
    }
    // Looks only through the user's own groups, so the key of a project group finds nothing and no
    // menu opens.
    for (const HostGroup &group : _d.lists.groups().state())
        if (groupKey(group.id) == key)
            showGroupContextMenu(globalPosition, group);
}

// Describes the host for a failure report without its hostname, user name or stored credentials;
// it only says whether there are any.
QVariantMap HostsPanel::reportContext(const Host &host) const
{
    return {{QStringLiteral("host_id"), host.id},
            {QStringLiteral("host_label"), host.label},
            {QStringLiteral("host_port"), host.port},
            {QStringLiteral("host_remote_os"), host.remoteOs ? QVariant(*host.remoteOs) : QVariant()},
            {QStringLiteral("host_is_team"), host.isTeamHost},
            {QStringLiteral("host_is_private"), host.isPrivate()},
            {QStringLiteral("host_allows_terminal"), host.allowsTerminal()},
            {QStringLiteral("host_allows_sftp"), host.allowsSftp()},
            {QStringLiteral("host_needs_credentials"), !host.encryptedBlob && !host.keyId},
            {QStringLiteral("host_has_group"), host.groupId.has_value()},
            {QStringLiteral("host_team_id"), host.teamId ? QVariant(*host.teamId) : QVariant()}};
}

// Each action holds its own copy of the host, because the menu can stay open while the list is
// fetched again.
QList<ContextMenuItem> HostsPanel::hostMenuItems(const Host &host)
{
    const AppLocalizations &t = l10n();
    QList<ContextMenuItem> items;
    if (host.allowsTerminal())
        items.append({t.sshConnect(), [this, host] { openHost(host, HostOpenKind::Terminal); }});
    if (host.allowsSftp())
        items.append({t.sftpBrowser(), [this, host] { openHost(host, HostOpenKind::Sftp); }});
    const MonitoringState &monitoring = _d.monitoring.state();
    const std::optional<User> &user = _d.auth.state().user;
    // Two lookups are in play: stopping goes by the monitor found under this host's id, starting
    // by the one found for its endpoint, as the mark on the entry does.
    const std::optional<HostMonitor> monitor = monitoring.monitorForHost(host.id);
    const bool canStart = monitor_rights::canStartMonitor(host, monitoring.monitorForHostEndpoint(host), user,
                                                        _d.lists.companyAccess().state().currentCompanyRole);
    const bool canStop = monitor_rights::canStopMonitor(monitor, user);
    // One divider serves both entries and is left out when neither is allowed.
    if (canStart || canStop)
        items.append(ContextMenuItem::divider());
    if (canStart)
        items.append({t.startMonitor(), [this, host] { startMonitor(host); }});
    // Reads the monitor's id, so `canStopMonitor` has to be false whenever there is no monitor.
    if (canStop)
        items.append({t.stopMonitor(), [this, host, id = monitor->id] { stopMonitor(id, host); }});
    // Team hosts get no entries for grouping, editing or deleting, only those for connecting and
    // monitoring.
    if (!host.isTeamHost) {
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
    // Only a team host that allows neither a connection nor a monitor action comes here with an
    // empty list; it gets a single entry without an action.
    if (items.isEmpty())
        items.append({t.noAccessAllowed(), {}, false, false, false});
    return items;
}

void HostsPanel::showHostContextMenu(QPoint globalPosition, const Host &host)
{
    _tasks.start(showContextMenu(this, globalPosition, hostMenuItems(host)), QStringLiteral("hosts"),
                 QStringLiteral("hosts.contextMenu"));
}

void HostsPanel::showGroupContextMenu(QPoint globalPosition, const HostGroup &group)
{
    // A negative id belongs to a project group made for display, so there is no record to edit or
    // delete.
    if (group.id < 0)
        return;
    const AppLocalizations &t = l10n();
    QList<ContextMenuItem> items{{t.edit(), [this, group] { showGroupDialog(group); }},
                                 {t.delete_(), [this, group] { showDeleteGroupDialog(group); }, true}};
    _tasks.start(showContextMenu(this, globalPosition, items), QStringLiteral("hosts"),
                 QStringLiteral("groups.contextMenu"));
}

void HostsPanel::openHost(const Host &host, HostOpenKind kind)
{
    _tasks.start(openHostTask(host, kind), QStringLiteral("hosts"),
                 kind == HostOpenKind::Terminal ? QStringLiteral("hosts.connect") : QStringLiteral("hosts.openSftp"));
}

// Goes through the checks, the choice of a workspace and, if needed, the login, and ends in the
// `hostOpenRequested` signal. Opening the tab itself is left to whoever listens.
QCoro::Task<> HostsPanel::openHostTask(Host host, HostOpenKind kind)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool terminal = kind == HostOpenKind::Terminal;
    try {
        // The menu offers only what the host allows, but a double click asks for a terminal on any
        // host. One that allows SFTP alone ends here without a message.
        if (terminal ? !host.allowsTerminal() : !host.allowsSftp())
            co_return;
        const QList<Machine> &machines = _d.machines.state();
        // `isOnline` can also have no value. Only a definite false stops the connection, so a
        // device with an unknown state is still tried, and SFTP skips this check.
        if (terminal && device_network::isPrivateNetworkHost(host, machines)
            && device_network::isOnline(host, machines) == std::optional<bool>(false)) {
            auto *offline = new QMessageBox(QMessageBox::NoIcon, l10n().deviceOffline(),
                                            l10n().hostOfflineCannotConnect(host.label), QMessageBox::NoButton, this);
            offline->setObjectName(QStringLiteral("offlineDialog"));
            offline->addButton(l10n().close(), QMessageBox::AcceptRole);
            offline->setAttribute(Qt::WA_DeleteOnClose);
            co_await guard(dialogOutcome(offline));
            co_return;
        }
        const QString title = terminal ? l10n().openSshInWorkspace() : l10n().openSftpInWorkspace();
        const std::optional<Workspace> workspace =
            co_await guard(WorkspaceChoiceDialog::choose(this, _d.workspaces, _d.settings, title, l10n().open()));
        // Leaving the choice without a workspace ends the action before anything is selected or
        // requested.
        if (!workspace)
            co_return;
        // Comes before the signal, because the receiver expects the workspace to be selected
        // already.
        _d.workspaces.select(*workspace);
        // Without stored credentials or a key, the connect dialog asks for the login. Its signal
        // is passed straight on as the panel's own, so listeners need not know which way a request
        // came.
        if (terminal && !host.encryptedBlob && !host.keyId) {
            auto *dialog = new ConnectDialog(_d, host, workspace->id, this);
            connect(dialog, &ConnectDialog::hostOpenRequested, this, &HostsPanel::hostOpenRequested);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            co_return;
        }
        // No credentials in the request means that the host's stored ones are used.
        emit hostOpenRequested({host, workspace->id, kind, std::nullopt});
        _d.sidebarView.set(views::kWorkspaces);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), terminal ? QStringLiteral("hosts.connect") : QStringLiteral("hosts.openSftp"),
                      reportContext(host));
        AppToast::error(this, _d.settings.state(), l10n().somethingWentWrong());
    }
}

void HostsPanel::startMonitor(const Host &host)
{
    _tasks.start(startMonitorTask(host), QStringLiteral("hosts"), QStringLiteral("hosts.startMonitor"));
}

// The monitoring holder records its failures; the panel only shows them.
QCoro::Task<> HostsPanel::startMonitorTask(Host host)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        // A password follows the key exchange: a new host key is asked about first.
        const HostKeyPrompter askHostKey = hostKeyDialogPrompter(this);
        const HostMonitor monitor = co_await guard(_d.monitoring.startMonitor(host, askHostKey));
        // The label from the returned monitor comes first; the host copied at the start may be out
        // of date by now.
        const QString label = monitor.host ? monitor.host->label : host.label;
        AppToast::success(this, _d.settings.state(), l10n().monitoringStartedFor(label));
    } catch (const std::exception &failure) {
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void HostsPanel::stopMonitor(qint64 monitorId, const Host &host)
{
    _tasks.start(stopMonitorTask(monitorId, host), QStringLiteral("hosts"), QStringLiteral("hosts.stopMonitor"));
}

QCoro::Task<> HostsPanel::stopMonitorTask(qint64 monitorId, Host host)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Asked outside the `try` block, before any request goes out; a "no" ends the task without a
    // toast.
    const bool confirmed = co_await guard(askConfirm(this, l10n().stopMonitoringConfirm(host.label), l10n().stop(), false));
    if (!confirmed)
        co_return;
    try {
        // Stopping takes a prompter as well, so a question about the host key can be put to the
        // user here too.
        const HostKeyPrompter askHostKey = hostKeyDialogPrompter(this);
        co_await guard(_d.monitoring.stopMonitor(monitorId, askHostKey));
        AppToast::show(this, _d.settings.state(), l10n().monitoringStoppedFor(host.label));
    } catch (const std::exception &failure) {
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void HostsPanel::editHost(const Host &host)
{
    // The same dialog that adds a host; here it is given the host to edit.
    auto *dialog = new HostDialog(_d, host, std::nullopt, std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void HostsPanel::deleteHost(const Host &host)
{
    _tasks.start(deleteHostTask(host), QStringLiteral("hosts"), QStringLiteral("hosts.delete"));
}

QCoro::Task<> HostsPanel::deleteHostTask(Host host)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteHostConfirm(host.label)));
    if (!confirmed)
        co_return;
    try {
        // No row is removed here: the host list's change signal redraws the panel.
        co_await guard(_d.lists.hosts().remove(host.id));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), QStringLiteral("hosts.delete"), reportContext(host));
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

// A host's group changes through one update; a failure shows a toast besides the report.
QCoro::Task<> HostsPanel::updateHost(Host host, QJsonObject body, QString operation)
{
    // Handles its own failures, so both callers end normally either way; `operation` tells their
    // reports apart.
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await guard(_d.lists.hosts().update(host.id, std::move(body)));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), operation, reportContext(host));
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void HostsPanel::showGroupSelect(const Host &host)
{
    _tasks.start(showGroupSelectTask(host), QStringLiteral("hosts"), QStringLiteral("hosts.groupSelect"));
}

QCoro::Task<> HostsPanel::showGroupSelectTask(Host host)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<GroupFields> candidates;
    for (const HostGroup &group : _d.lists.groups().state())
        candidates.append({group.id, group.name, group.color});
    // The callback captures this copy instead of `this`, so it does not reach into the panel when
    // the dialog calls it.
    const HostsDependencies d = _d;
    GroupSelectDialog::AddGroup addGroup = [d](QWidget *parent) {
        return GroupDialog::askNew(parent, d.lists.groups(), d.settings, QStringLiteral("hosts"));
    };
    // The dialog is a child of the panel and can be destroyed while its outcome is awaited; the
    // `QPointer` then turns null. It does not delete itself on closing, because the chosen group
    // is read afterwards, hence the `deleteLater` below.
    QPointer<GroupSelectDialog> dialog =
        new GroupSelectDialog(candidates, host.groupId, std::move(addGroup), QStringLiteral("hosts"), this);
    const int result = co_await guard(dialogOutcome(dialog));
    if (!dialog)
        co_return;
    const std::optional<qint64> chosen = dialog->chosenGroupId();
    dialog->deleteLater();
    // Accepting without a choice changes nothing, just like cancelling.
    if (result != QDialog::Accepted || !chosen)
        co_return;
    // The update body starts from the host's own JSON, and `insert` overwrites the group id in it
    // while the other fields stay as they are.
    QJsonObject body = host.toJson();
    body.insert(QStringLiteral("group_id"), *chosen);
    co_await updateHost(host, std::move(body), QStringLiteral("hosts.moveToGroup"));
}

void HostsPanel::removeFromGroup(const Host &host)
{
    _tasks.start(removeFromGroupTask(host), QStringLiteral("hosts"), QStringLiteral("hosts.removeFromGroup"));
}

QCoro::Task<> HostsPanel::removeFromGroupTask(Host host)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().removeHostFromGroup(host.label), l10n().remove(), false));
    if (!confirmed)
        co_return;
    QJsonObject body = host.toJson();
    // Writes an explicit null over the old group id, so the key stays in the body instead of being
    // left out.
    body.insert(QStringLiteral("group_id"), QJsonValue::Null);
    co_await updateHost(host, std::move(body), QStringLiteral("hosts.removeFromGroup"));
}

void HostsPanel::showDeleteGroupDialog(const HostGroup &group)
{
    // Nothing is awaited here: the dialog gets the group and the dependencies and carries on
    // alone.
    auto *dialog = new DeleteGroupDialog(_d, group, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void HostsPanel::showGroupDialog(std::optional<HostGroup> group)
{
    _tasks.start(showGroupDialogTask(std::move(group)), QStringLiteral("hosts"), QStringLiteral("groups.dialog"));
}

QCoro::Task<> HostsPanel::showGroupDialogTask(std::optional<HostGroup> group)
{
    // The outcome needs no handling, as a change to the groups reaches the panel through the group
    // list's signal.
    co_await GroupDialog::ask(this, _d.lists.groups(), _d.settings, std::move(group));
}
