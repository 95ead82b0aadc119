#pragma once

#include "inventory/host.h"
#include "inventory/host_credentials.h"
#include "features/terminal/terminal_ai_state.h"

#include <QMap>
#include <QString>
#include <optional>

// One open tab: an SSH terminal, a local shell, an SFTP browser or a browser page.
// Tabs of the "workspaces" group belong to a workspace; "hosts" tabs are SSH tabs
// of backend sessions that belong to none.
struct TerminalTab {
    QString tabId;
    // The host of an SSH or SFTP tab; local shells and browser tabs carry localHost().
    Host host;
    QString title;
    QString type;  // "ssh", "shell", "sftp" or "browser"
    QString group; // "workspaces" or "hosts"
    std::optional<qint64> workspaceId;
    std::optional<QString> sessionId;
    std::optional<QString> browserUrl;
    // Resolved once the tab's host was read; none while loading or after a failure.
    std::optional<SshCredentials> credentials;
    // Why the credentials could not be had; the tab shows it with a retry.
    std::optional<QString> credentialsError;
    // The assistant's panel, conversation, model, access mode and context for this tab.
    TerminalAiState aiState;

    bool isTerminal() const;
    // The placeholder host of local shells and browser tabs.
    static Host localHost();

    bool operator==(const TerminalTab &) const = default;
};

namespace tab_ids {
inline const QString kHostsGroup = QStringLiteral("hosts");
inline const QString kWorkspacesGroup = QStringLiteral("workspaces");
inline const QString kGridHosts = QStringLiteral("grid-hosts");

// "content-" + a view or group: that panel is in front, no tab.
QString content(const QString &view);
QString gridWorkspace(qint64 workspaceId);
} // namespace tab_ids

// Every tab the app has open, what is in front overall and per group, and the
// number of tabs opened since the last clear (it keeps tab ids unique).
struct TabsState {
    QList<TerminalTab> tabs;
    QString activeTabId = tab_ids::content(tab_ids::kHostsGroup);
    QMap<QString, QString> activeTabPerView{{tab_ids::kHostsGroup, tab_ids::content(tab_ids::kHostsGroup)}};
    int tabCounter = 0;

    const TerminalTab *tab(const QString &tabId) const;

    bool operator==(const TabsState &) const = default;
};
