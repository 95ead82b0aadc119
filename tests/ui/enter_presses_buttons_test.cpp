/*
 * Installs the filter on the application and counts the clicks that Enter causes on a push button,
 * a tool button and a line edit, then on a button in a dialog. The filter stays installed for the
 * dialog part, where Qt already turns Enter into a click, so a second click from the filter would
 * show in the count.
 */
#include "ui/enter_presses_buttons.h"

#include "test_loop.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(EnterPressesButtons, AFocusedButtonAnswersEnterAsItDoesSpace)
{
    EnterPressesButtons filter;
    qApp->installEventFilter(&filter);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *push = new QPushButton(QStringLiteral("push"));
    auto *tool = new QToolButton;
    auto *field = new QLineEdit;
    for (QWidget *widget : std::initializer_list<QWidget *>{push, tool, field})
        layout->addWidget(widget);
    int pushed = 0;
    int tooled = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushed; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tooled; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    push->setFocus();
    QTest::keyClick(push, Qt::Key_Return);
    tool->setFocus();
    // Qt reports the keypad's Enter as a key of its own, apart from Return, so both are pressed in
    // this test.
    QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(tool, Qt::Key_Return, Qt::ControlModifier);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pushed == 1 && tooled == 1; }));
    // The wait above ends at the first click of each; this gives a surplus one time to arrive.
    runEventsFor(300);
    EXPECT_EQ(pushed, 1) << "Enter in a field presses nothing here";
    EXPECT_EQ(tooled, 1) << "Ctrl+Enter is not Enter";

    // In a dialog an auto-default button clicks itself, once.
    QDialog dialog;
    // The QDialog parent is what makes this button auto-default; the one in the plain window is
    // not.
    auto *inDialog = new QPushButton(QStringLiteral("ok"), &dialog);
    int accepted = 0;
    QObject::connect(inDialog, &QPushButton::clicked, [&] { ++accepted; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    inDialog->setFocus();
    QTest::keyClick(inDialog, Qt::Key_Return);
    runEventsFor(300);
    EXPECT_EQ(accepted, 1);
    qApp->removeEventFilter(&filter);
}
