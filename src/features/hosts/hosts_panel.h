#pragma once

#include "core/task_scope.h"
#include "features/hosts/host_open_request.h"
#include "features/hosts/hosts_dependencies.h"
#include "features/hosts/hosts_display.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QHash>
#include <QPoint>
#include <QSet>
#include <QWidget>

// The hosts view: project groups of shared hosts, the user's own groups and the
// ungrouped hosts, as rows or cards, each group collapsible. A double click or Enter opens
// a host in a terminal; the host menu opens it, starts or stops its monitoring, edits,
// deletes or regroups it; an own group's menu edits or deletes it. Opening asks for the
// workspace first and then emits hostOpenRequested (hosts without a stored login go
// through the connect dialog). A change to one host redraws its row alone.
class HostsPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit HostsPanel(HostsDependencies dependencies, QWidget *parent = nullptr);

    const QSet<qint64> &collapsedGroups() const { return _collapsed; }
    void toggleGroup(qint64 groupId);

    // The host menu's entries, in order (dividers included).
    QList<ContextMenuItem> hostMenuItems(const Host &host);
    void showHostContextMenu(QPoint globalPosition, const Host &host);
    void showGroupContextMenu(QPoint globalPosition, const HostGroup &group);
    void openHost(const Host &host, HostOpenKind kind);
    void startMonitor(const Host &host);
    void stopMonitor(qint64 monitorId, const Host &host);
    void editHost(const Host &host);
    void deleteHost(const Host &host);
    void showGroupSelect(const Host &host);
    void removeFromGroup(const Host &host);
    void showDeleteGroupDialog(const HostGroup &group);
    void showGroupDialog(std::optional<HostGroup> group);

signals:
    void hostOpenRequested(const HostOpenRequest &request);

public:
    // The keys of a host's and a group's entry in the view.
    static QString hostKey(qint64 hostId);
    static QString groupKey(qint64 groupId);

private:
    void refresh();
    // After a fetch that changed hosts in place, their rows alone; false when the list must
    // be shown again (hosts came, went, moved to another group, or the change is unknown).
    bool redrawChangedHosts();
    RecordEntry makeHostEntry(const Host &host, bool indented) const;
    void onMenuRequested(const QString &key, QPoint globalPosition);
    std::optional<Host> hostOf(const QString &key) const;
    QVariantMap reportContext(const Host &host) const;
    QCoro::Task<> openHostTask(Host host, HostOpenKind kind);
    QCoro::Task<> updateHost(Host host, QJsonObject body, QString operation);
    QCoro::Task<> deleteHostTask(Host host);
    QCoro::Task<> startMonitorTask(Host host);
    QCoro::Task<> stopMonitorTask(qint64 monitorId, Host host);
    QCoro::Task<> showGroupSelectTask(Host host);
    QCoro::Task<> removeFromGroupTask(Host host);
    QCoro::Task<> showGroupDialogTask(std::optional<HostGroup> group);

    // An entry per host shown, with the host it was made from: a host that has not changed
    // keeps its entry, so a change to one of thousands of hosts makes one entry.
    struct MadeEntry {
        Host host;
        bool indented = false;
        RecordEntry entry;
        // The refresh that last showed it; 0: not made yet.
        quint64 refresh = 0;
    };

    HostsDependencies _d;
    QSet<qint64> _collapsed;
    QHash<qint64, MadeEntry> _made;
    quint64 _refreshes = 0;
    // Last: its tasks see the panel gone before any other member goes.
    TaskScope _tasks;
};
