// Paging a browsed table and the browse options dialog.
#include "features/database_workspace/browse/database_browse_options_dialog.h"
#include "features/database_workspace/browse/database_browse_state.h"
#include "focus_walk.h"
#include "l10n/localization_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(BrowseState, PagesByOffsetOrByRedisCursor)
{
    // The flag passed to each call chooses the paging scheme: false counts by offset, true follows
    // Redis cursors. The second argument of toNext is the number of rows the current page
    // returned.
    DatabaseBrowseState rows{DatabaseTableRef{QStringLiteral("t")}};
    EXPECT_EQ(rows.pageNumber(false), 1);
    EXPECT_FALSE(rows.hasPrevious(false));
    EXPECT_FALSE(rows.toNext(false, 99)); // a short page is the last
    EXPECT_TRUE(rows.toNext(false, 100));
    EXPECT_TRUE(rows.toNext(false, 100));
    // The default page size is 100, so two full pages move the offset from 0 to 200, which is page
    // 3.
    EXPECT_EQ(rows.offset, 200);
    EXPECT_EQ(rows.pageNumber(false), 3);
    EXPECT_TRUE(rows.toPrevious(false));
    EXPECT_EQ(rows.offset, 100);
    rows.options.pageSize = 250; // a larger page from offset 100 goes back to the start
    // 100 - 250 would be negative, so the offset stops at 0. Stepping back still succeeds because
    // the offset was above 0; the next attempt, from 0 itself, fails.
    EXPECT_TRUE(rows.toPrevious(false));
    EXPECT_EQ(rows.offset, 0);
    EXPECT_FALSE(rows.toPrevious(false));

    DatabaseBrowseState keys{DatabaseTableRef{QStringLiteral("keys")}};
    // Redis uses cursor "0" both to start a scan and to report its end. As nextCursor it means
    // there is no further page, even though 100 keys came back.
    keys.nextCursor = QStringLiteral("0");
    EXPECT_FALSE(keys.toNext(true, 100)); // "0": the scan is complete
    keys.nextCursor = QStringLiteral("17");
    // A scan step may return no keys and still have more to come, so a row count of 0 must not
    // stop the paging here; only the cursor decides.
    EXPECT_TRUE(keys.toNext(true, 0));
    keys.nextCursor = QStringLiteral("42");
    EXPECT_TRUE(keys.toNext(true, 0));
    EXPECT_EQ(keys.cursor, "42");
    // Redis has no offset to divide, so the page number comes from the cursors passed on the way:
    // "0", then "17", then "42" makes page 3. Going back twice returns through "17" to "0", where
    // no previous page is left.
    EXPECT_EQ(keys.pageNumber(true), 3);
    EXPECT_TRUE(keys.toPrevious(true));
    EXPECT_TRUE(keys.toPrevious(true));
    EXPECT_EQ(keys.cursor, "0");
    EXPECT_FALSE(keys.hasPrevious(true));
    // The stack and the offset are set by hand to show that toFirst clears the state of both
    // schemes, whichever one the tab uses.
    keys.cursorStack = {QStringLiteral("0"), QStringLiteral("5")};
    keys.offset = 300;
    keys.toFirst();
    EXPECT_EQ(keys.pageNumber(true), 1);
    EXPECT_EQ(keys.cursor, "0");
    EXPECT_EQ(keys.offset, 0);
}

TEST(BrowseOptionsDialog, StartsFromTheTabAndGivesWhatIsChosen)
{
    const QStringList columns{QStringLiteral("id"), QStringLiteral("name")};
    // Empty options stand for a tab with no filter or order yet. The last argument is true for
    // Redis and false here.
    DatabaseBrowseOptionsDialog plain(columns, {}, false);
    EXPECT_FALSE(plain.filterSwitch()->isChecked());
    plain.filterSwitch()->setChecked(true);
    EXPECT_EQ(plain.columnChoice()->currentText(), "id");
    EXPECT_EQ(plain.operatorChoice()->currentText(), "Equals");
    EXPECT_EQ(plain.operatorChoice()->count(), 10);
    // An empty value with Equals is an empty value, not none.
    ASSERT_TRUE(plain.options().filter);
    // The optional must hold a value here: comparing with an empty string is a real filter, while
    // a missing value is kept for the NULL tests.
    EXPECT_EQ(plain.options().filter->value, std::optional<QString>(QString()));

    // A NULL test disables the field and carries no value, whatever the field holds.
    plain.valueField()->setText(QStringLiteral(" x "));
    plain.operatorChoice()->setCurrentIndex(plain.operatorChoice()->findText(QStringLiteral("Is NULL")));
    EXPECT_FALSE(plain.valueField()->isEnabled());
    EXPECT_EQ(plain.options().filter->op, DatabaseFilterOperator::isNull);
    EXPECT_FALSE(plain.options().filter->value);
    plain.operatorChoice()->setCurrentIndex(plain.operatorChoice()->findText(QStringLiteral("Contains")));
    // Going back to an operator that takes a value brings the field's text into the options again,
    // with its outer spaces untrimmed.
    EXPECT_EQ(plain.options().filter->value, std::optional<QString>(QStringLiteral(" x ")));
    // Switching the filter off removes it from the options but leaves the typed text in the field,
    // so switching it on again loses nothing.
    plain.filterSwitch()->setChecked(false);
    EXPECT_FALSE(plain.options().filter);
    EXPECT_EQ(plain.valueField()->text(), " x ");

    // Order: "Database order" disables the descending box, which still carries its tick.
    EXPECT_FALSE(plain.descendingBox()->isEnabled());
    // Entry 0 is "Database order", so the columns start at 1 and entry 2 is "name", the second
    // column.
    plain.sortChoice()->setCurrentIndex(2);
    EXPECT_TRUE(plain.descendingBox()->isEnabled());
    plain.descendingBox()->setChecked(true);
    EXPECT_EQ(plain.options().sortColumn, std::optional<QString>(QStringLiteral("name")));
    plain.sortChoice()->setCurrentIndex(0);
    EXPECT_FALSE(plain.descendingBox()->isEnabled());
    EXPECT_FALSE(plain.options().sortColumn);
    // The tick is reported even without a sort column, so code that reads these options has to
    // look at sortColumn before descending means anything.
    EXPECT_TRUE(plain.options().descending);
    // The sizes are found by item data, not by the text shown, so the data must stay a number
    // equal to the page size.
    plain.pageSizeChoice()->setCurrentIndex(plain.pageSizeChoice()->findData(250));
    EXPECT_EQ(plain.options().pageSize, 250);

    // A tab's filter and order come back as they were.
    DatabaseBrowseOptions current;
    current.pageSize = 500;
    current.filter = DatabaseBrowseFilter{QStringLiteral("name"), DatabaseFilterOperator::startsWith, QStringLiteral("a")};
    current.sortColumn = QStringLiteral("id");
    current.descending = true;
    // Options given to the constructor must come back from options() unchanged when nothing is
    // touched; otherwise opening the dialog and applying it would alter the tab's view.
    DatabaseBrowseOptionsDialog again(columns, current, false);
    const DatabaseBrowseOptions same = again.options();
    EXPECT_EQ(same.pageSize, 500);
    ASSERT_TRUE(same.filter);
    EXPECT_EQ(same.filter->column, "name");
    EXPECT_EQ(same.filter->op, DatabaseFilterOperator::startsWith);
    EXPECT_EQ(same.filter->value, std::optional<QString>(QStringLiteral("a")));
    EXPECT_EQ(same.sortColumn, std::optional<QString>(QStringLiteral("id")));
    EXPECT_TRUE(same.descending);
}

// The keyboard starts on "Filter rows" and Tab goes down the form as it reads: the
// choices that their captions re-parent came after Apply.
TEST(BrowseOptionsDialog, TabGoesDownTheFormFromItsFirstControl)
{
    DatabaseBrowseOptionsDialog dialog({QStringLiteral("id"), QStringLiteral("name")}, {}, false);
    dialog.show();
    // Keyboard focus exists only in an active window, so the focus checks and key events below
    // have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(focused(), dialog.filterSwitch());
    // Qt leaves disabled controls out of the Tab order. Space ticks the focused filter switch, and
    // choosing a sort column enables the descending box, so that the whole form can take part in
    // the cycle.
    QTest::keyClick(focused(), Qt::Key_Space);
    dialog.sortChoice()->setCurrentIndex(1);
    const QList<QWidget *> cycle = tabCycle();
    ASSERT_FALSE(cycle.isEmpty());
    EXPECT_EQ(cycle, QList<QWidget *>({dialog.filterSwitch(), dialog.columnChoice(), dialog.operatorChoice(),
                                       dialog.valueField(), dialog.sortChoice(), dialog.pageSizeChoice(),
                                       dialog.descendingBox(), dialog.findChild<QPushButton *>("cancelButton"),
                                       dialog.applyButton()}))
        << describeCycle(cycle);
}

TEST(BrowseOptionsDialog, RedisFiltersKeysWithoutOrder)
{
    DatabaseBrowseOptionsDialog redis({QStringLiteral("ignored")}, {}, true);
    // The columns passed in are ignored for Redis: keys are the one thing to filter on.
    EXPECT_EQ(redis.columnChoice()->count(), 1);
    EXPECT_EQ(redis.columnChoice()->itemText(0), "key");
    QStringList operators;
    for (int i = 0; i < redis.operatorChoice()->count(); ++i)
        operators.append(redis.operatorChoice()->itemText(i));
    EXPECT_EQ(operators, QStringList({"Equals", "Contains", "Starts with"}));
    // The sort choice is hidden and the descending box stays disabled, so no sort column can reach
    // the options.
    EXPECT_TRUE(redis.sortChoice()->isHidden());
    EXPECT_FALSE(redis.descendingBox()->isEnabled());
    EXPECT_FALSE(redis.options().sortColumn);
}

} // namespace

TEST(BrowseOptionsDialog, OperatorsReadInTheUsersLanguage)
{
    // A new dialog is built on each call, so its texts are made under the locale in force at that
    // moment. The same lambda can therefore be used before and after the switch to German.
    const auto operators = [](bool redis) {
        DatabaseBrowseOptionsDialog dialog({QStringLiteral("id")}, {}, redis);
        QStringList shown;
        for (int i = 0; i < dialog.operatorChoice()->count(); ++i)
            shown.append(dialog.operatorChoice()->itemText(i));
        return shown;
    };
    EXPECT_EQ(operators(false), (QStringList{"Equals", "Not equal", "Greater than", "Greater or equal", "Less than",
                                             "Less or equal", "Contains", "Starts with", "Is NULL", "Is not NULL"}));
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    // The three Redis operators must be translated like the full list, and in the same order as in
    // English.
    EXPECT_EQ(operators(true), (QStringList{"Gleich", "Enthält", "Beginnt mit"}));
    EXPECT_EQ(operators(false).last(), "Ist nicht NULL");
}
