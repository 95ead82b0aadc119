/*
 * Drives a row of one-digit boxes through the clipboard, key presses and its context menu, and
 * checks the digits, the focus and the submit signal. The fixture supplies a fresh row for each
 * test and counts submissions. Pasted or typed text is spread from the first box, and the focus
 * then marks where input continues, or leaves the boxes once the code is complete.
 */
#include "widgets/common/code_entry_row.h"

#include "key_input.h"
#include "l10n/app_localizations_ext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

class CodeEntryRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A widget has focus only in the active window, so the focus checks depend on this.
        activate(&row);
        QObject::connect(&row, &CodeEntryRow::submitted, [this] { ++submitted; });
    }

    QStringList texts() const
    {
        QStringList all;
        for (int i = 0; i < CodeEntryRow::kLength; ++i)
            all << row.box(i)->text();
        return all;
    }

    // Returns -1 when no box has the focus, which is the expected state after a complete code.
    int focusedBox() const
    {
        for (int i = 0; i < CodeEntryRow::kLength; ++i) {
            if (row.box(i)->hasFocus())
                return i;
        }
        return -1;
    }

    // What a user's paste into one box does: the text is inserted there.
    void pasteInto(int index, const QString &text)
    {
        QLineEdit *box = row.box(index);
        box->setFocus();
        QApplication::clipboard()->setText(text);
        box->paste();
    }

    CodeEntryRow row;
    int submitted = 0;
};

TEST_F(CodeEntryRowTest, PastedCodeIsSpreadOverTheBoxes)
{
    struct Case {
        int box;
        QString pasted;
        QStringList boxes;
        int focused;
    };
    // The box pasted into doesn't matter: "12" put into box 3 still lands in boxes 0 and 1 and
    // leaves the focus on box 2, the first empty one. Separators are dropped, and digits beyond
    // the sixth are cut off.
    const QList<Case> cases = {
        {0, QStringLiteral("12 34-56"), {"1", "2", "3", "4", "5", "6"}, -1},
        {3, QStringLiteral("12 34-56"), {"1", "2", "3", "4", "5", "6"}, -1},
        {2, QStringLiteral("1234567890"), {"1", "2", "3", "4", "5", "6"}, -1},
        {3, QStringLiteral("12"), {"1", "2", "", "", "", ""}, 2},
    };
    for (const Case &c : cases) {
        // Digits of the previous case would otherwise still stand in the boxes when the next paste
        // arrives.
        row.clear();
        pasteInto(c.box, c.pasted);
        EXPECT_EQ(texts(), c.boxes) << c.pasted.toStdString() << " into box " << c.box;
        EXPECT_EQ(focusedBox(), c.focused) << c.pasted.toStdString();
    }
}

TEST_F(CodeEntryRowTest, NonDigitsNeverLand)
{
    row.box(0)->setFocus();
    pressKey(row.box(0), Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(row.box(0)->text(), QString());
    EXPECT_EQ(focusedBox(), 0);
}

TEST_F(CodeEntryRowTest, TypingMovesTheFocusAndCompletesTheCode)
{
    row.box(0)->setFocus();
    typeText(row.box(0), QStringLiteral("48291"));
    EXPECT_EQ(focusedBox(), 5);
    EXPECT_FALSE(row.isComplete());
    typeText(row.box(5), QStringLiteral("7"));
    EXPECT_EQ(row.code(), QStringLiteral("482917"));
    EXPECT_TRUE(row.isComplete());
    EXPECT_EQ(focusedBox(), -1);

    pressKey(row.box(2), Qt::Key_Return);
    // The count also covers the typing before it: completing the code and pressing Return together
    // submit once.
    EXPECT_EQ(submitted, 1);
}

TEST_F(CodeEntryRowTest, EnterWithAnIncompleteCodeDoesNothing)
{
    row.fill(QStringLiteral("123"));
    pressKey(row.box(1), Qt::Key_Return);
    EXPECT_EQ(submitted, 0);
}

TEST_F(CodeEntryRowTest, SecondDigitInAFilledBoxRestartsTheCode)
{
    row.fill(QStringLiteral("123456"));
    QLineEdit *box = row.box(3);
    box->setFocus();
    // With the cursor behind the 4, typing 9 makes "49", which is spread from box 0 and clears the
    // rest, so the focus goes to box 2.
    box->setCursorPosition(1);
    pressKey(box, Qt::Key_9, QStringLiteral("9"));
    EXPECT_EQ(texts(), QStringList({"4", "9", "", "", "", ""}));
    EXPECT_EQ(focusedBox(), 2);
}

TEST_F(CodeEntryRowTest, DeletingADigitMovesTheFocusBack)
{
    row.fill(QStringLiteral("123456"));
    row.box(3)->setFocus();
    // Puts the cursor behind the digit without selecting it, so Backspace has something to its
    // left to delete.
    row.box(3)->end(false);
    pressKey(row.box(3), Qt::Key_Backspace);
    EXPECT_EQ(row.box(3)->text(), QString());
    EXPECT_EQ(focusedBox(), 2);

    // The first box has none before it, so the focus stays.
    row.box(0)->setFocus();
    row.box(0)->end(false);
    pressKey(row.box(0), Qt::Key_Backspace);
    EXPECT_EQ(focusedBox(), 0);
}

TEST_F(CodeEntryRowTest, ContextMenuPasteFillsAllBoxesAndReplacesTheStandardPaste)
{
    // The caller owns the returned menu, hence the smart pointer.
    std::unique_ptr<QMenu> menu(row.createContextMenu(2));
    const QList<QAction *> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first()->text(), l10n().paste());
    // Qt names a line edit's own paste action "edit-paste"; finding none shows that only the row's
    // replacement is offered.
    int pastes = 0;
    for (QAction *action : actions)
        pastes += action->objectName() == QLatin1String("edit-paste") ? 1 : 0;
    EXPECT_EQ(pastes, 0);

    QApplication::clipboard()->setText(QStringLiteral("12 34-56"));
    actions.first()->trigger();
    EXPECT_EQ(row.code(), QStringLiteral("123456"));
    EXPECT_EQ(focusedBox(), -1);

    row.fill(QStringLiteral("987"));
    // Pasting from an empty clipboard must leave the digits already entered alone.
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> again(row.createContextMenu(0));
    again->actions().first()->trigger();
    EXPECT_EQ(row.code(), QStringLiteral("987"));
}

} // namespace
