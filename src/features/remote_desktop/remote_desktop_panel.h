#pragma once

#include "core/task_scope.h"
#include "features/remote_desktop/remote_desktop_dependencies.h"
#include "features/remote_desktop/remote_desktop_display.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

#include <QPoint>
#include <QSet>

// The remote desktop view: project sections of shared hosts, the user's own groups and
// the ungrouped hosts, as rows or cards, each section collapsible. A double click or Enter
// connects through the viewer dialog; the host menu connects, starts or stops the
// monitoring of the matching SSH host, regroups, edits or deletes; an own group's menu
// edits or deletes it. Failed writes are reported and shown in an error toast. A change to
// one host redraws its row alone.
class RemoteDesktopPanel : public RecordPanel {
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

    // The keys of a host's and a section's entry in the view.
    static QString hostKey(qint64 hostId);
    static QString sectionKey(qint64 sectionId);

private:
    bool canManage() const;
    void refresh();
    RecordEntry hostEntry(const RemoteDesktopHost &host, bool indented) const;
    void onMenuRequested(const QString &key, QPoint globalPosition);
    RemoteDesktopStatus statusOf(const RemoteDesktopHost &host) const;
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
