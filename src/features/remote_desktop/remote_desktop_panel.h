#pragma once

#include "core/task_scope.h"
#include "features/remote_desktop/remote_desktop_dependencies.h"
#include "features/remote_desktop/remote_desktop_display.h"
#include "ui/context_menu.h"
#include "ui/panel_items.h"

#include <QPoint>
#include <QSet>

// The remote desktop view: project sections of shared hosts, the user's own groups and
// the ungrouped hosts, as rows or cards, each section collapsible. A double click
// connects through the viewer dialog; the host menu connects, starts or stops the
// monitoring of the matching SSH host, regroups, edits or deletes; an own group's menu
// edits or deletes it. Failed writes are reported and shown in an error toast.
class RemoteDesktopPanel : public RebuildingPanel {
    Q_OBJECT
public:
    explicit RemoteDesktopPanel(RemoteDesktopDependencies dependencies, QWidget *parent = nullptr);

    const QSet<qint64> &collapsedSections() const { return _collapsed; }
    void toggleSection(qint64 sectionId);

    // The host menu's entries, in order (dividers included).
    QList<ContextMenuItem> hostMenuItems(const RemoteDesktopHost &host);
    // The group menu's entries; none for project sections or without management rights.
    QList<ContextMenuItem> groupMenuItems(const RemoteDesktopGroup &group);
    void connectHost(const RemoteDesktopHost &host);
    void showGroupSelect(const RemoteDesktopHost &host);
    void removeFromGroup(const RemoteDesktopHost &host);
    void editHost(const RemoteDesktopHost &host);
    void deleteHost(const RemoteDesktopHost &host);
    void deleteGroup(const RemoteDesktopGroup &group);

protected:
    QWidget *build() override;

private:
    bool canManage() const;
    QWidget *buildSectionHeader(const RemoteDesktopSection &section);
    QWidget *buildRow(const RemoteDesktopHost &host, bool indented, bool narrow);
    QWidget *buildCard(const RemoteDesktopHost &host);
    QWidget *networkBadge(const RemoteDesktopStatus &status);
    RemoteDesktopStatus statusOf(const RemoteDesktopHost &host) const;
    void connectItem(class RecordItem *item, const RemoteDesktopHost &host);
    void run(QCoro::Task<> task, const QString &operation);
    QCoro::Task<> connectTask(RemoteDesktopHost host);
    QCoro::Task<> startMonitorTask(RemoteDesktopHost host, Host sshHost);
    QCoro::Task<> stopMonitorTask(RemoteDesktopHost host, qint64 monitorId);
    QCoro::Task<> groupSelectTask(RemoteDesktopHost host);
    QCoro::Task<> removeFromGroupTask(RemoteDesktopHost host);
    QCoro::Task<> deleteHostTask(RemoteDesktopHost host);
    QCoro::Task<> deleteGroupTask(RemoteDesktopGroup group);
    QCoro::Task<> groupDialogTask(RemoteDesktopGroup group);
    QCoro::Task<> updateHost(RemoteDesktopHost host, QJsonObject body, QString operation);

    RemoteDesktopDependencies _d;
    QSet<qint64> _collapsed;
    // Last: its tasks see the panel gone before any other member goes.
    TaskScope _tasks;
};
