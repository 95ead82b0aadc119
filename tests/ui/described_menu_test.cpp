/*
 * Opens a menu of two described entries as the keyboard would and follows which one is active
 * through Down and Return. Each callback adds a name to a list, so the final comparison shows both
 * which entry ran and that it ran once.
 */
#include "ui/described_menu.h"
#include "ui/menu_popup.h"

#include "test_loop.h"

#include <QMenu>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

QWidget *entryOf(QAction *action)
{
    // The cast is unchecked, so this takes just actions that are QWidgetActions, as those from
    // addDescribedEntry are expected to be.
    return static_cast<QWidgetAction *>(action)->defaultWidget();
}

TEST(DescribedMenu, TheArrowsShowWhichEntryEnterChooses)
{
    QMenu menu;
    QStringList chosen;
    QAction *group = addDescribedEntry(&menu, LineIcon::Folder, "Add Group", "A folder", [&] { chosen << "group"; });
    QAction *host = addDescribedEntry(&menu, LineIcon::Server, "Add Host", "A server", [&] { chosen << "host"; });
    popupMenu(&menu, QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    EXPECT_EQ(menu.activeAction(), group) << "opened from the keyboard, it starts on its first entry";
    EXPECT_TRUE(entryOf(group)->property("active").toBool());
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_TRUE(entryOf(host)->property("active").toBool());
    EXPECT_FALSE(entryOf(group)->property("active").toBool()) << "one entry is drawn as chosen";
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList{"host"});
}

} // namespace
