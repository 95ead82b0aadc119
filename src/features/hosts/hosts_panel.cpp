#include "features/hosts/hosts_panel.h"

#include "config/theme.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/connect_dialog.h"
#include "features/hosts/group_dialog.h"
#include "features/hosts/group_dialogs.h"
#include "features/hosts/host_dialog.h"
#include "features/hosts/network_badge.h"
#include "features/workspaces/workspace_choice_dialog.h"
#include "features/workspaces/workspaces_notifier.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/color_palette.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/panel_items.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 180;

QCoro::Task<std::optional<GroupFields>> addHostGroup(QWidget *parent, HostsDependencies d)
{
    const std::optional<HostGroup> group = co_await GroupDialog::ask(parent, d.lists.groups(), d.settings, std::optional<HostGroup>());
    if (!group)
        co_return std::nullopt;
    co_return GroupFields{group->id, group->name, group->color};
}

} // namespace

HostsPanel::HostsPanel(HostsDependencies dependencies, QWidget *parent)
    : RebuildingPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("hostsPanel"));
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.lists.hosts(), &_d.lists.groups(), &_d.viewLayout,
                                                               &_d.auth, &_d.lists.companyAccess(), &_d.lists.monitoring()})
        connect(watched, &Notifier::changed, this, &HostsPanel::rebuild);
    followLocale(this, [this] { rebuild(); });
    // After the first frame, and only while still shown: the lists this panel shows.
    QTimer::singleShot(0, this, [this] {
        _tasks.start(_d.lists.hosts().fetch(), QStringLiteral("hosts"), QStringLiteral("hosts.fetch"));
        _tasks.start(_d.lists.groups().fetch(), QStringLiteral("hosts"), QStringLiteral("groups.fetch"));
        _tasks.start(_d.lists.monitoring().fetch(), QStringLiteral("monitoring"), QStringLiteral("monitoring.fetch"));
    });
}

void HostsPanel::toggleGroup(qint64 groupId)
{
    if (!_collapsed.remove(groupId))
        _collapsed.insert(groupId);
    rebuild();
}

QWidget *HostsPanel::build()
{
    const QList<Host> &hosts = _d.lists.hosts().state();
    const QList<HostGroup> &groups = _d.lists.groups().state();
    if (hosts.isEmpty() && groups.isEmpty()) {
        const bool rights = canManageAccountResources(_d.auth.state().user, _d.lists.companyAccess().state());
        return makeEmptyText(rights ? l10n().hostsEmptyAddHost() : l10n().hostsEmptyAddGroup());
    }
    const HostsDisplay display = HostsDisplay::build(hosts, groups);
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    const bool narrow = narrowRows();
    const auto items = [&](const QList<Host> &members, bool indented) {
        QList<QWidget *> made;
        for (const Host &host : members)
            made.append(grid ? buildCard(host) : buildRow(host, indented, narrow));
        return made;
    };
    SectionedBody body(grid ? QStringLiteral("hostsGrid") : QStringLiteral("hostsList"), grid);
    for (const DisplayGroup &group : display.groups) {
        const bool collapsed = _collapsed.contains(group.group.id);
        body.addSection(buildGroupHeader(group), collapsed, collapsed ? QList<QWidget *>() : items(group.hosts, true),
                        l10n().noHostsInGroup());
    }
    body.addLoose(items(display.ungrouped, false));
    return body.finish();
}

QWidget *HostsPanel::buildGroupHeader(const DisplayGroup &shown)
{
    const HostGroup group = shown.group;
    auto *header = new GroupHeader(LineIcon::Folder, hexToColorOr(group.color, brand::kAccent), group.name,
                                   int(shown.hosts.size()), _collapsed.contains(group.id), !shown.isProject());
    header->setProperty("groupId", group.id);
    connect(header, &GroupHeader::toggled, this, [this, id = group.id] { queueMicrotask(this, [this, id] { toggleGroup(id); }); });
    connect(header, &GroupHeader::menuRequested, this,
            [this, group](QPoint position) { showGroupContextMenu(position, group); });
    return header;
}

QWidget *HostsPanel::osBadge(const Host &host, bool compact)
{
    const std::optional<QString> label = host_display::osLabel(host);
    if (!label)
        return nullptr;
    QLabel *badge = makeTag(*label, hexToColorOr(host.color, brand::kAccent), true, compact ? 10 : 11);
    badge->setObjectName(QStringLiteral("osBadge"));
    return badge;
}

QWidget *HostsPanel::capabilityBadges(const Host &host, bool compact)
{
    QStringList kinds;
    if (host.allowsTerminal())
        kinds.append(QStringLiteral("SSH"));
    if (host.allowsSftp())
        kinds.append(QStringLiteral("SFTP"));
    if (kinds.isEmpty())
        return nullptr;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("capabilityBadges"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (!compact)
        row->addStretch(1);
    for (const QString &kind : kinds)
        row->addWidget(makeTag(kind, QColor(QStringLiteral("#22C55E")), true, compact ? 9 : 10));
    row->addStretch(1);
    return box;
}

QWidget *HostsPanel::networkBadge(const Host &host)
{
    const QList<Machine> &machines = _d.lists.machines().state();
    const std::optional<HostMonitor> monitor = _d.lists.monitoring().state().monitorForHostEndpoint(host);
    return new NetworkBadge(host.network, host_display::isOnline(host, machines),
                            monitor ? std::optional<QString>(monitor->status) : std::nullopt);
}

QWidget *HostsPanel::buildRow(const Host &host, bool indented, bool narrow)
{
    auto *row = new RecordItem(false);
    row->setProperty("hostId", host.id);
    const QColor color = hexToColorOr(host.color, brand::kAccent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(indented ? 24 : 8, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(8);
    layout->addWidget(makeIconLabel(LineIcon::Server, color, 16));
    if (QWidget *os = osBadge(host, true))
        layout->addWidget(os);
    const QString address = host.username + QLatin1Char('@') + host.hostname;
    QLabel *label = makeElidedLabel(host.label, 180, 13, true);
    label->setObjectName(QStringLiteral("hostLabel"));
    if (narrow) {
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(label);
        if (host.isTeamHost)
            first->addWidget(makeTag(host.projectName.value_or(QString()), brand::kAccent));
        first->addWidget(networkBadge(host));
        first->addStretch(1);
        lines->addLayout(first);
        QLabel *where = makeElidedLabel(address, -1, 12);
        where->setForegroundRole(QPalette::PlaceholderText);
        lines->addWidget(where);
        if (QWidget *badges = capabilityBadges(host, true))
            lines->addWidget(badges);
        layout->addLayout(lines, 1);
    } else {
        row->setFixedHeight(32);
        layout->addWidget(label);
        if (host.isTeamHost)
            layout->addWidget(makeTag(host.projectName.value_or(QString()), brand::kAccent));
        layout->addWidget(networkBadge(host));
        QLabel *where = makeElidedLabel(address, -1, 12);
        where->setObjectName(QStringLiteral("hostAddress"));
        where->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(where, 1);
        if (QWidget *badges = capabilityBadges(host, true))
            layout->addWidget(badges);
    }
    layout->addWidget(row->moreButton());
    connect(row, &RecordItem::activated, this, [this, host] { openHost(host, HostOpenKind::Terminal); });
    connect(row, &RecordItem::menuRequested, this,
            [this, host](QPoint position) { showHostContextMenu(position, host); });
    return row;
}

QWidget *HostsPanel::buildCard(const Host &host)
{
    auto *card = new RecordItem(true);
    card->setProperty("hostId", host.id);
    card->setFixedWidth(cardWidth(kCardWidth));
    const QColor color = hexToColorOr(host.color, brand::kAccent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 6, 12);
    layout->setSpacing(6);
    layout->addLayout(card->cardTopRow(networkBadge(host)));
    if (QWidget *os = osBadge(host, false))
        layout->addWidget(os, 0, Qt::AlignHCenter);
    else
        layout->addSpacing(18);
    layout->addWidget(makeIconLabel(LineIcon::Server, color, 30), 0, Qt::AlignHCenter);
    auto *name = new QHBoxLayout;
    name->addStretch(1);
    QLabel *label = makeElidedLabel(host.label, kCardWidth - 30, 14, true);
    label->setObjectName(QStringLiteral("hostLabel"));
    name->addWidget(label);
    if (host.isTeamHost)
        name->addWidget(makeTag(host.projectName.value_or(QString()), brand::kAccent));
    name->addStretch(1);
    layout->addLayout(name);
    QLabel *where = makeElidedLabel(host.username + QLatin1Char('@') + host.hostname, kCardWidth - 24, 12);
    where->setAlignment(Qt::AlignHCenter);
    where->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(where, 0, Qt::AlignHCenter);
    if (QWidget *badges = capabilityBadges(host, false))
        layout->addWidget(badges);
    connect(card, &RecordItem::activated, this, [this, host] { openHost(host, HostOpenKind::Terminal); });
    connect(card, &RecordItem::menuRequested, this,
            [this, host](QPoint position) { showHostContextMenu(position, host); });
    return card;
}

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

QList<ContextMenuItem> HostsPanel::hostMenuItems(const Host &host)
{
    const AppLocalizations &t = l10n();
    QList<ContextMenuItem> items;
    if (host.allowsTerminal())
        items.append({t.sshConnect(), [this, host] { openHost(host, HostOpenKind::Terminal); }});
    if (host.allowsSftp())
        items.append({t.sftpBrowser(), [this, host] { openHost(host, HostOpenKind::Sftp); }});
    const MonitoringState &monitoring = _d.lists.monitoring().state();
    const std::optional<User> &user = _d.auth.state().user;
    const std::optional<HostMonitor> monitor = monitoring.monitorForHost(host.id);
    const bool canStart = host_display::canStartMonitor(host, monitoring.monitorForHostEndpoint(host), user,
                                                        _d.lists.companyAccess().state().currentCompanyRole);
    const bool canStop = host_display::canStopMonitor(monitor, user);
    if (canStart || canStop)
        items.append(ContextMenuItem::divider());
    if (canStart)
        items.append({t.startMonitor(), [this, host] { startMonitor(host); }});
    if (canStop)
        items.append({t.stopMonitor(), [this, host, id = monitor->id] { stopMonitor(id, host); }});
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

QCoro::Task<> HostsPanel::openHostTask(Host host, HostOpenKind kind)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool terminal = kind == HostOpenKind::Terminal;
    try {
        if (terminal ? !host.allowsTerminal() : !host.allowsSftp())
            co_return;
        const QList<Machine> &machines = _d.lists.machines().state();
        if (terminal && host_display::isPrivateNetworkHost(host, machines)
            && host_display::isOnline(host, machines) == std::optional<bool>(false)) {
            auto *offline = new QMessageBox(QMessageBox::NoIcon, l10n().deviceOffline(),
                                            l10n().hostOfflineCannotConnect(host.label), QMessageBox::NoButton, this);
            offline->setObjectName(QStringLiteral("offlineDialog"));
            offline->addButton(l10n().close(), QMessageBox::AcceptRole);
            offline->setAttribute(Qt::WA_DeleteOnClose);
            co_await dialogOutcome(offline);
            co_return;
        }
        const QString title = terminal ? l10n().openSshInWorkspace() : l10n().openSftpInWorkspace();
        const std::optional<Workspace> workspace =
            co_await WorkspaceChoiceDialog::choose(this, _d.workspaces, _d.settings, title, l10n().open());
        if (guard.cancelled() || !workspace)
            co_return;
        _d.workspaces.select(*workspace);
        if (terminal && !host.encryptedBlob && !host.keyId) {
            auto *dialog = new ConnectDialog(_d, host, workspace->id, this);
            connect(dialog, &ConnectDialog::hostOpenRequested, this, &HostsPanel::hostOpenRequested);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            co_return;
        }
        emit hostOpenRequested({host, workspace->id, kind, std::nullopt});
        _d.sidebarView.set(views::kWorkspaces);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), terminal ? QStringLiteral("hosts.connect") : QStringLiteral("hosts.openSftp"),
                      reportContext(host));
        if (!guard.cancelled())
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
        const HostMonitor monitor = co_await _d.lists.monitoring().startMonitor(host);
        if (guard.cancelled())
            co_return;
        const QString label = monitor.host ? monitor.host->label : host.label;
        AppToast::success(this, _d.settings.state(), l10n().monitoringStartedFor(label));
    } catch (const std::exception &failure) {
        if (!guard.cancelled())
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
    const bool confirmed = co_await askConfirm(this, l10n().stopMonitoringConfirm(host.label), l10n().stop(), false);
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        co_await _d.lists.monitoring().stopMonitor(monitorId);
        if (guard.cancelled())
            co_return;
        AppToast::show(this, _d.settings.state(), l10n().monitoringStoppedFor(host.label));
    } catch (const std::exception &failure) {
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void HostsPanel::editHost(const Host &host)
{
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
    const bool confirmed = co_await askConfirm(this, l10n().deleteHostConfirm(host.label));
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        co_await _d.lists.hosts().remove(host.id);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), QStringLiteral("hosts.delete"), reportContext(host));
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

// A host's group changes through one update; a failure shows a toast besides the report.
QCoro::Task<> HostsPanel::updateHost(Host host, QJsonObject body, QString operation)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await _d.lists.hosts().update(host.id, std::move(body));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("hosts"), operation, reportContext(host));
        if (!guard.cancelled())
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
    const HostsDependencies d = _d;
    GroupSelectDialog::AddGroup addGroup = [d](QWidget *parent) { return addHostGroup(parent, d); };
    QPointer<GroupSelectDialog> dialog =
        new GroupSelectDialog(candidates, host.groupId, std::move(addGroup), QStringLiteral("hosts"), this);
    const int result = co_await dialogOutcome(dialog);
    if (guard.cancelled() || !dialog)
        co_return;
    const std::optional<qint64> chosen = dialog->chosenGroupId();
    dialog->deleteLater();
    if (result != QDialog::Accepted || !chosen)
        co_return;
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
    const bool confirmed = co_await askConfirm(this, l10n().removeHostFromGroup(host.label), l10n().remove(), false);
    if (guard.cancelled() || !confirmed)
        co_return;
    QJsonObject body = host.toJson();
    body.insert(QStringLiteral("group_id"), QJsonValue::Null);
    co_await updateHost(host, std::move(body), QStringLiteral("hosts.removeFromGroup"));
}

void HostsPanel::showDeleteGroupDialog(const HostGroup &group)
{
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
    co_await GroupDialog::ask(this, _d.lists.groups(), _d.settings, std::move(group));
}
