/*
 * Helpers for open tabs: telling terminals from other tabs, building panel and grid ids, and
 * finding a tab by id.
 */
#include "features/terminal/terminal_tab.h"

bool TerminalTab::isTerminal() const
{
    return type == QLatin1String("ssh") || type == QLatin1String("shell");
}

Host TerminalTab::localHost()
{
    Host host;
    host.id = -1;
    host.label = QStringLiteral("Local Terminal");
    host.hostname = QStringLiteral("localhost");
    host.port = 0;
    host.username = QStringLiteral("local");
    return host;
}

QString tab_ids::content(const QString &view)
{
    return QStringLiteral("content-") + view;
}

QString tab_ids::gridWorkspace(qint64 workspaceId)
{
    return QStringLiteral("grid-workspace-") + QString::number(workspaceId);
}

// Returns a pointer into tabs, or null for an unknown id; changing the list can leave it dangling.
const TerminalTab *TabsState::tab(const QString &tabId) const
{
    for (const TerminalTab &candidate : tabs)
        if (candidate.tabId == tabId)
            return &candidate;
    return nullptr;
}
