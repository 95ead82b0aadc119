#pragma once

#include "core/notifier.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class StorageService;

// The small navigation state of the main window. Values start fresh at every app
// start; only the sidebar pin is remembered.
using SidebarViewNotifier = ValueNotifier<QString>;          // a view id, initial "dashboard"
using ViewLayoutNotifier = ValueNotifier<QString>;           // "grid" or "list", initial "grid"
using HostTerminalLayoutNotifier = ValueNotifier<QString>;   // "tabs" or "grid"; set by SettingsNotifier
using SettingsSectionNotifier = ValueNotifier<std::optional<QString>>; // the open section or none
// Workspace id to the tab expanded in its grid. App-wide, so it outlives the workspace
// panel; kept in memory only.
using WorkspaceExpandedNotifier = ValueNotifier<QHash<qint64, QString>>;

// The sidebar's views.
namespace views {
inline const QString kDashboard = QStringLiteral("dashboard");
inline const QString kWorkspaces = QStringLiteral("workspaces");
inline const QString kHosts = QStringLiteral("hosts");
inline const QString kRemoteDesktop = QStringLiteral("remoteDesktop");
inline const QString kDatabase = QStringLiteral("database");
inline const QString kMonitoring = QStringLiteral("monitoring");
inline const QString kSnippets = QStringLiteral("snippets");
inline const QString kPortForwarding = QStringLiteral("portForwarding");
inline const QString kKeys = QStringLiteral("keys");
inline const QString kMachines = QStringLiteral("machines");
inline const QString kProjects = QStringLiteral("projects");
inline const QString kKnownHosts = QStringLiteral("knownHosts");

// The order of the sidebar; a view it does not name comes after these.
inline QStringList sidebarOrder()
{
    return {kDashboard, kWorkspaces, kHosts, kRemoteDesktop, kDatabase,
            kMonitoring, kSnippets, kPortForwarding, kKeys, kMachines, kProjects, kKnownHosts};
}
} // namespace views

namespace navigation {
inline const QString kInitialSidebarView = QStringLiteral("dashboard");
inline const QString kInitialViewLayout = QStringLiteral("grid");
inline const QString kInitialHostTerminalLayout = QStringLiteral("tabs");
} // namespace navigation

class SidebarPinnedNotifier : public StateNotifier<bool> {
    Q_OBJECT
public:
    explicit SidebarPinnedNotifier(StorageService &storage, QObject *parent = nullptr);

    void load();
    // Shows the new state first, then stores it; a store failure passes to the caller.
    void setPinned(bool pinned);
    void toggle();

private:
    StorageService &_storage;
};
