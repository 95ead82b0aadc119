/*
 * Drives a CodeEntryRow, a row of one-digit boxes, through key presses, pastes and its context
 * menu, and compares the digits and the focused box afterwards. The fixture counts the submitted
 * and edited signals, and prepare() puts the row into a known state and resets the edit count
 * before each table case. Text is written with one character per box and "_" for an empty one, so
 * gaps stay visible.
 */
#include "features/account/code_entry_row.h"

#include "key_input.h"
#include "l10n/localization_scope.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CodeEntryRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A widget has keyboard focus only while its window is active, so the checks on the
        // focused box depend on this coming first.
        activate(&row);
        QObject::connect(&row, &CodeEntryRow::submitted, [this] { ++submitted; });
        QObject::connect(&row, &CodeEntryRow::edited, [this] { ++edits; });
    }

    QString boxes() const
    {
        QString all;
        for (int i = 0; i < CodeEntryRow::kLength; ++i)
            all += row.box(i)->text().isEmpty() ? QStringLiteral("_") : row.box(i)->text();
        return all;
    }

    // Returns -1 when no box has the focus, which matches no expected index.
    int focusedBox() const
    {
        for (int i = 0; i < CodeEntryRow::kLength; ++i) {
            if (row.box(i)->hasFocus())
                return i;
        }
        return -1;
    }

    // Puts the digits ("_" for an empty box) into the row and the focus on a box.
    void prepare(const QString &start, int focused)
    {
        row.clear();
        // Reads one character for each box, so start must be at least kLength long.
        for (int i = 0; i < CodeEntryRow::kLength; ++i)
            row.box(i)->setText(start[i] == QLatin1Char('_') ? QString() : QString(start[i]));
        row.box(focused)->setFocus();
        // Puts the cursor behind the digit with nothing selected. A plain line edit would let
        // Backspace remove the digit there, but Delete would find nothing to remove and a typed
        // digit would not replace it.
        row.box(focused)->end(false);
        // Comes last, so that nothing done while preparing counts as an edit.
        edits = 0;
    }

    CodeEntryRow row;
    int submitted = 0;
    int edits = 0;
};

// Keys as a keyboard sends them to the focused box: a typed digit replaces the box's
// digit and moves on, Backspace in an empty box clears the one before, arrows move.
TEST_F(CodeEntryRowTest, KeysEditTheRowLikeOneField)
{
    struct Case {
        const char *name;
        QString start;
        int focused;
        QList<std::pair<Qt::Key, QString>> keys;
        QString after;
        int focusedAfter;
    };
    // In the arrow case the focus goes from box 2 to 1, 0 and back to 1. The 9 then replaces the 2
    // there and moves on, giving "193456" with box 2 focused.
    const QList<Case> cases = {
        {"digit into a filled box replaces it", "000000", 0, {{Qt::Key_1, "1"}}, "100000", 1},
        {"digits over a whole filled row", "000000", 0,
         {{Qt::Key_1, "1"}, {Qt::Key_2, "2"}, {Qt::Key_3, "3"}}, "123000", 3},
        {"digit in the last box stays there", "12345_", 5, {{Qt::Key_6, "6"}}, "123456", 5},
        {"backspace clears a filled box and stays", "123456", 3, {{Qt::Key_Backspace, ""}}, "123_56", 3},
        {"backspace in an empty box clears the one before", "123___", 3, {{Qt::Key_Backspace, ""}}, "12____", 2},
        {"backspace twice walks back", "123___", 3, {{Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}}, "1_____", 1},
        {"backspace in the first empty box stays", "______", 0, {{Qt::Key_Backspace, ""}}, "______", 0},
        {"delete clears the box and stays", "123456", 2, {{Qt::Key_Delete, ""}}, "12_456", 2},
        {"left and right move between boxes", "123456", 2,
         {{Qt::Key_Left, ""}, {Qt::Key_Left, ""}, {Qt::Key_Right, ""}, {Qt::Key_9, "9"}}, "193456", 2},
        {"left at the first box stays", "123456", 0, {{Qt::Key_Left, ""}}, "123456", 0},
        {"home and end", "123456", 2, {{Qt::Key_End, ""}, {Qt::Key_Home, ""}, {Qt::Key_7, "7"}}, "723456", 1},
        {"a letter never lands", "1_____", 1, {{Qt::Key_A, "a"}}, "1_____", 1},
    };
    for (const Case &c : cases) {
        prepare(c.start, c.focused);
        // The focused widget is looked up again for each key, because the key before may have
        // moved the focus to another box.
        for (const auto &[key, text] : c.keys)
            pressKey(QApplication::focusWidget(), key, text);
        EXPECT_EQ(boxes(), c.after) << c.name;
        EXPECT_EQ(focusedBox(), c.focusedAfter) << c.name;
        // The edited signal must come when the digits changed and stay away when they did not, as
        // with Left in the first box. How often it comes is left open.
        EXPECT_EQ(edits > 0, c.after != c.start) << c.name;
    }
}

TEST_F(CodeEntryRowTest, PastedCodeFillsTheRow)
{
    // An empty after means the paste changes nothing and the row keeps its start text.
    struct Case {
        int box;
        QString pasted;
        QString after;
        int focused;
    };
    // A paste fills from the first box wherever it happens: "12" pasted in box 3 gives "12____"
    // and focuses box 2, the next empty one. Other characters are skipped, and digits past the
    // sixth are dropped.
    const QList<Case> cases = {
        {0, QStringLiteral("12 34-56"), QStringLiteral("123456"), 5},
        {3, QStringLiteral("12 34-56"), QStringLiteral("123456"), 5},
        {2, QStringLiteral("1234567890"), QStringLiteral("123456"), 5},
        {3, QStringLiteral("12"), QStringLiteral("12____"), 2},
        {1, QStringLiteral("no digits"), QString(), 1},
    };
    // Ctrl+V in a box (over what the row held), and the line edit's own paste into an
    // empty row (middle button, drag and drop).
    for (const bool byKey : {true, false}) {
        for (const Case &c : cases) {
            // The 9 shows that a pasted code replaces the whole row, while a paste without digits
            // leaves it standing.
            const QString start = byKey ? QStringLiteral("9_____") : QStringLiteral("______");
            prepare(start, c.box);
            QApplication::clipboard()->setText(c.pasted);
            if (byKey)
                QTest::keyClick(row.box(c.box), Qt::Key_V, Qt::ControlModifier);
            else
                row.box(c.box)->paste();
            EXPECT_EQ(boxes(), c.after.isEmpty() ? start : c.after) << c.pasted.toStdString() << " by key " << byKey;
            EXPECT_EQ(focusedBox(), c.focused) << c.pasted.toStdString() << " by key " << byKey;
        }
    }
}

TEST_F(CodeEntryRowTest, EnterAfterTheSixthDigitSubmits)
{
    row.box(0)->setFocus();
    typeText(row.box(0), QStringLiteral("48291"));
    EXPECT_EQ(focusedBox(), 5);
    // Five digits are in and the last box is empty, so Enter must not submit yet.
    pressKey(row.box(5), Qt::Key_Return);
    EXPECT_EQ(submitted, 0);

    typeText(row.box(5), QStringLiteral("7"));
    EXPECT_EQ(row.code(), QStringLiteral("482917"));
    ASSERT_EQ(focusedBox(), 5);
    pressKey(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
}

TEST_F(CodeEntryRowTest, FillingByProgramIsNoEdit)
{
    row.fill(QStringLiteral("123456"));
    row.clear();
    // One check covers both calls: neither fill() nor clear() may send edited, which is kept for
    // what the user does.
    EXPECT_EQ(edits, 0);
}

TEST_F(CodeEntryRowTest, ContextMenuPasteFillsAllBoxesAndReplacesTheStandardPaste)
{
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(row.createContextMenu(2));
    const QList<QAction *> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first()->text(), l10n().paste());
    // Qt gives a line edit's built-in paste action the object name "edit-paste". A count of zero
    // shows that the row's own action stands in its place and not beside it.
    int pastes = 0;
    for (QAction *action : actions)
        pastes += action->objectName() == QLatin1String("edit-paste") ? 1 : 0;
    EXPECT_EQ(pastes, 0);

    QApplication::clipboard()->setText(QStringLiteral("12 34-56"));
    actions.first()->trigger();
    EXPECT_EQ(row.code(), QStringLiteral("123456"));
    EXPECT_EQ(focusedBox(), 5);

    // A shorter code is accepted and leaves the other boxes empty. Pasting from an empty clipboard
    // must then keep these three digits.
    row.fill(QStringLiteral("987"));
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> again(row.createContextMenu(0));
    again->actions().first()->trigger();
    EXPECT_EQ(row.code(), QStringLiteral("987"));
}

} // namespace
