#pragma once

#include "core/notifier.h"

#include <QHash>
#include <QString>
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
