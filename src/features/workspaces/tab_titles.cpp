/*
 * Gives repeated tab titles a number in one pass, with a running count for each title.
 */
#include "features/workspaces/tab_titles.h"

#include "features/terminal/terminal_tab.h"

QHash<QString, QString> numberedTabTitles(const QList<const TerminalTab *> &tabs)
{
    QHash<QString, QString> shown;
    QHash<QString, int> seen;
    for (const TerminalTab *tab : tabs) {
        const int count = ++seen[tab->title];
        // Both arguments are filled in together, so a title that itself holds "%2" stays as it is.
        shown.insert(tab->tabId, count == 1 ? tab->title : QStringLiteral("%1 (%2)").arg(tab->title, QString::number(count)));
    }
    return shown;
}
