/*
 * Tells terminal tabs from others, builds ids for views and grids, and finds tabs by id.
 */
#include "models/terminal_tab.h"

bool TerminalTab::isTerminal() const
{
    return type == QLatin1String("ssh") || type == QLatin1String("shell");
}

QString tab_ids::content(const QString &view)
{
    return QStringLiteral("content-") + view;
}

QString tab_ids::gridWorkspace(qint64 workspaceId)
{
    return QStringLiteral("grid-workspace-") + QString::number(workspaceId);
}

// The pointer leads into tabs, so it holds only until that list changes.
const TerminalTab *TabsState::tab(const QString &tabId) const
{
    for (const TerminalTab &candidate : tabs)
        if (candidate.tabId == tabId)
            return &candidate;
    return nullptr;
}
