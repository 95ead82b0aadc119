/*
 * Drives a context menu through a coroutine and checks which action runs, when it runs, and how
 * the menu is drawn. openWithoutWaiting() starts the menu and returns while it is still open; the
 * test then finds the popup with openMenu(), acts on it, and waits for done. That wait comes
 * before any check of what ran, because actions run only after the menu has closed. It also keeps
 * the test's locals alive while the coroutine and the actions still refer to them.
 */
#include "ui/context_menu.h"

#include "test_loop.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts the menu; *done turns true once the menu has closed and its action ran.
QCoro::Task<> openWithoutWaiting(QWidget *panel, QList<ContextMenuItem> items, bool *done)
{
    // Suspends here until the menu is finished, which returns control to the test. items is taken
    // by value, so the coroutine has its own list to move from.
    co_await showContextMenu(panel, QPoint(10, 10), std::move(items));
    *done = true;
}

QMenu *openMenu()
{
    QMenu *menu = nullptr;
    // Assigns and tests in one step on each poll. If no QMenu pops up in time the result is null,
    // which callers assert on.
    waitUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; });
    return menu;
}

QLabel *entry(QMenu *menu, const QString &text)
{
    // Entries are drawn as labels, so they are found by their exact text; null means that there is
    // no such entry.
    for (QLabel *label : menu->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

void click(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // The events go straight to the widget at its centre, without the real pointer. The button is
    // listed as held during the press and no longer during the release, as Qt reports a real
    // click.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST(ContextMenu, ChosenEntryRunsAfterCloseDisabledCannotBeChosen)
{
    QWidget panel;
    panel.show();
    QStringList ran;
    bool done = false;
    // Rename's extra flags leave it greyed and impossible to choose; the true on Delete gives it
    // the #EF4444 style.
    const QList<ContextMenuItem> items = {
        ContextMenuItem{"Open", [&] { ran << "open"; }},
        ContextMenuItem::divider(),
        ContextMenuItem{"Rename", [&] { ran << "rename"; }, false, false, false},
        ContextMenuItem{"Delete", [&] { ran << "delete"; }, true},
    };
    auto task = openWithoutWaiting(&panel, items, &done);

    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QLabel *rename = entry(menu, "Rename");
    QLabel *remove = entry(menu, "Delete");
    ASSERT_TRUE(rename && remove);
    EXPECT_EQ(remove->height(), 32);
    EXPECT_TRUE(remove->styleSheet().contains("#EF4444"));
    EXPECT_TRUE(rename->styleSheet().contains("placeholder-text"));

    click(rename);
    // Gives a wrongly accepted click the chance to close the menu and run its action before the
    // checks.
    processEvents();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(ran.isEmpty());

    click(remove);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ran, QStringList{"delete"});
}

TEST(ContextMenu, DismissedMenuRunsNothing)
{
    QWidget panel;
    panel.show();
    bool ran = false;
    bool done = false;
    const QList<ContextMenuItem> items = {ContextMenuItem{"Open", [&] { ran = true; }}};
    auto task = openWithoutWaiting(&panel, items, &done);
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Hiding stands for dismissal without a choice: the coroutine must still finish, but with no
    // action run.
    menu->hide();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(ran);
}

TEST(ContextMenu, OpenedFromTheKeyboardItStartsOnItsFirstEnabledEntry)
{
    QWidget panel;
    panel.show();
    QStringList ran;
    bool done = false;
    const QList<ContextMenuItem> items = {
        ContextMenuItem{"Locked", [&] { ran << "locked"; }, false, false, false},
        ContextMenuItem::divider(),
        ContextMenuItem{"Edit", [&] { ran << "edit"; }},
        ContextMenuItem{"Delete", [&] { ran << "delete"; }, true},
    };
    auto task = openWithoutWaiting(&panel, items, &done);
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // No key has been pressed yet, so the menu itself must have picked an entry, passing over
    // Locked and the divider to reach Edit.
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_TRUE(entry(menu, "Edit")->property("active").toBool()) << "drawn as the chosen entry";
    // Moves from Edit to Delete; the active property has to move along with it, so that only one
    // entry looks chosen.
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_TRUE(entry(menu, "Delete")->property("active").toBool());
    EXPECT_FALSE(entry(menu, "Edit")->property("active").toBool());
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ran, QStringList{"delete"});
}

// The rounded frame is the window's shape: nothing outside it is drawn, so no corner can
// show black where no compositor draws what lies under a translucent window.
TEST(ContextMenu, TheMenuWindowIsCutToItsRoundedFrame)
{
    QWidget panel;
    panel.show();
    bool done = false;
    auto task = openWithoutWaiting(&panel, {ContextMenuItem{"Open", [] {}}, ContextMenuItem{"Rename", [] {}}}, &done);
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    processEvents();
    const QRegion shape = menu->mask();
    // An unset mask is an empty region, which contains no corner either; without this check the
    // corner tests would pass on an uncut menu.
    ASSERT_FALSE(shape.isEmpty());
    const QRect box = menu->rect();
    // QRect's corner points are the outermost pixels inside the rectangle, so each one tested
    // belongs to the menu's own area.
    for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(shape.contains(box.center()));
    EXPECT_TRUE(shape.contains(QPoint(box.left(), box.center().y()))) << "the straight edges stay whole";
    EXPECT_FALSE(menu->testAttribute(Qt::WA_TranslucentBackground));
    // Closes the menu so that the coroutine can finish and write to done while it still exists.
    menu->hide();
    ASSERT_TRUE(waitUntil([&] { return done; }));
}
