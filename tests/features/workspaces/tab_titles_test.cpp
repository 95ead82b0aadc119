/*
 * Checks how tabs with the same title are told apart: the first keeps the bare title and later
 * ones get (2), (3) and so on, in the order of the list passed in.
 */
#include "features/workspaces/tab_titles.h"

#include "features/terminal/terminal_tab.h"

#include <gtest/gtest.h>

TEST(TabTitles, TabsSharingATitleAreNumberedInStripOrder)
{
    QList<TerminalTab> tabs;
    for (const char *title : {"ux-local", "db", "ux-local", "ux-local", "db", "Local"}) {
        TerminalTab tab;
        tab.tabId = QStringLiteral("t%1").arg(tabs.size());
        tab.title = QString::fromLatin1(title);
        tabs.append(tab);
    }
    QList<const TerminalTab *> strip;
    // The strip points into tabs, so tabs must not grow from here on.
    for (const TerminalTab &tab : tabs)
        strip.append(&tab);
    const QHash<QString, QString> shown = numberedTabTitles(strip);
    QStringList titles;
    for (const TerminalTab &tab : tabs)
        titles.append(shown.value(tab.tabId));
    EXPECT_EQ(titles, (QStringList{"ux-local", "db", "ux-local (2)", "ux-local (3)", "db (2)", "Local"}));
}
