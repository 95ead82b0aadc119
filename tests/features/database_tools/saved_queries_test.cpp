/*
 * Drives saved queries, query history and the dialogs that list them, with tabs held in memory and
 * answers prepared in advance. SavedQueriesWorld connects a DatabaseSavedQueries to FakeTabs and
 * to callbacks that log what they receive, so a test acts on the queries object and then compares
 * tabs, logs and lists. The answers to the name prompt and the confirmation come from nextName and
 * confirmAnswer, which must be set before the action that asks. Actions that can ask are
 * coroutines and are run to their end with runTask, while openSavedQuery and record take effect at
 * once. The dialog tests put key presses on top of the same world.
 */
#include "features/database_tools/queries/database_saved_queries.h"
#include "features/database_tools/queries/query_lists_dialogs.h"
#include "test_loop.h"
#include "ui/record_list_view.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

// Query tabs as the screen keeps them.
struct FakeTabs : DatabaseQueryTabs {
    // The tests edit this list directly through tab(), which stands for a user typing in an
    // editor.
    QList<Tab> list;
    QString active;
    // Counts tabs ever added and is not lowered anywhere, so ids stay unique: the first tab is
    // "tab1", the next "tab2".
    int made = 0;

    std::optional<Tab> activeTab() const override
    {
        // Hands out a copy, so a caller that wants to change the tab has to go through updateTab
        // or replaceText. With no active id, as before the first addTab, nothing matches and the
        // result is empty.
        for (const Tab &tab : list)
            if (tab.id == active)
                return tab;
        return std::nullopt;
    }
    QList<Tab> tabs() const override { return list; }
    void updateTab(const Tab &tab) override
    {
        // Copies the title, the link and the saved text but leaves the editor text alone. An edit
        // in the tab therefore survives a save or a rename, and an unknown id changes nothing.
        for (Tab &kept : list)
            if (kept.id == tab.id) {
                kept.title = tab.title;
                kept.savedQueryId = tab.savedQueryId;
                kept.savedSql = tab.savedSql;
            }
    }
    QString addTab(const QString &title, const QString &text, const std::optional<QString> &savedQueryId,
                   const QString &savedSql) override
    {
        // The counter goes up before the title is built, so an untitled second tab gets id "tab2"
        // and title "Query 2".
        const QString id = QStringLiteral("tab%1").arg(++made);
        list.append({id, title.isEmpty() ? QStringLiteral("Query %1").arg(made) : title, text, savedQueryId, savedSql});
        // A new tab becomes the active one, which is why a test can call saveCurrentQuery right
        // after addTab.
        active = id;
        return id;
    }
    void activate(const QString &id) override { active = id; }
    void replaceText(const QString &id, const QString &text) override
    {
        // Leaves savedSql as it was, so whether the tab counts as unsaved afterwards depends on
        // comparing the new text with the old saved one.
        for (Tab &kept : list)
            if (kept.id == id)
                kept.text = text;
    }
    // Gives a reference into the list, for changing a tab in place. Adding a tab can move the
    // elements, so the tests look the tab up again each time instead of keeping the reference.
    Tab &tab(const QString &id)
    {
        for (Tab &kept : list)
            if (kept.id == id)
                return kept;
        // An unknown id ends the test with an exception, since there is no tab to refer to.
        throw std::runtime_error("no tab");
    }
};

// The callbacks capture this, so the object has to stay where it was built. The queries member is
// declared last and is therefore destroyed first, while the tabs and logs its callbacks use still
// exist.
struct SavedQueriesWorld {
    FakeTabs tabs;
    QStringList statuses;
    QList<QList<DatabaseSavedQuery>> savedEvents;
    QList<QList<DatabaseQueryHistoryRecord>> historyEvents;
    QStringList prompts;
    QStringList promptTitles;
    QStringList confirmations;
    // The answer of the next name prompt. An empty optional plays the user who cancels.
    std::optional<QString> nextName = QStringLiteral("Daily");
    bool confirmAnswer = true;
    // Moves on by one second with each reading, so two saves get different times however fast the
    // test runs.
    qint64 clockMs = 1'700'000'000'000;
    std::unique_ptr<DatabaseSavedQueries> queries;

    explicit SavedQueriesWorld(QList<DatabaseHistoryEntry> history = {})
    {
        // The dependencies are given by position: tabs, status, saved event, history event, name
        // prompt, confirmation and clock. The saved queries start empty, and the history is
        // whatever the test passes in.
        queries = std::make_unique<DatabaseSavedQueries>(
            DatabaseSavedQueries::Dependencies{
                tabs, [this](const QString &s) { statuses.append(s); },
                [this](const QList<DatabaseSavedQuery> &q) { savedEvents.append(q); },
                [this](const QList<DatabaseQueryHistoryRecord> &h) { historyEvents.append(h); },
                [this](QString suggestion, QString title) -> QCoro::Task<std::optional<QString>> {
                    // Logged before the wait, so a question is on record even when its answer is a
                    // refusal. The parameters are taken by value because the coroutine is
                    // suspended below and references could dangle by then.
                    prompts.append(suggestion);
                    promptTitles.append(title);
                    // The short sleep makes the coroutine really suspend, as a dialog would. Code
                    // that works only when the answer is there at once would fail here.
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                    // Read after the sleep, so the value that counts is the one at the time of the
                    // answer.
                    co_return nextName;
                },
                [this](QString message, QString) -> QCoro::Task<bool> {
                    confirmations.append(message);
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                    co_return confirmAnswer;
                },
                [this] { return QDateTime::fromMSecsSinceEpoch(clockMs += 1000); }},
            QList<DatabaseSavedQuery>{}, history);
    }
};

TEST(SavedQueries, SavingLinksTheTabToExactlyTheTextItSaved)
{
    SavedQueriesWorld w;
    // The statement has blank lines and spaces around it, to show that the saved SQL is trimmed
    // while the tab keeps its own text.
    const QString id = w.tabs.addTab("Query 1", "\n  SELECT 1;  \n", std::nullopt, QString());
    runTask(w.queries->saveCurrentQuery());
    EXPECT_EQ(w.prompts, QStringList{"Query 1"});
    ASSERT_EQ(w.queries->savedQueries().size(), 1);
    // A copy, because the second save changes the stored query and the old id and time are needed
    // for comparison.
    const DatabaseSavedQuery saved = w.queries->savedQueries().first();
    EXPECT_EQ(saved.sql, "SELECT 1;");
    EXPECT_EQ(saved.name, "Daily");
    EXPECT_EQ(w.tabs.tab(id).title, "Daily");
    EXPECT_EQ(w.tabs.tab(id).savedQueryId, saved.id);
    EXPECT_FALSE(w.tabs.tab(id).hasUnsavedText()) << "blanks around the statement do not bring the mark back";
    EXPECT_EQ(w.statuses.last(), "Saved \"Daily\"");

    w.tabs.tab(id).text = "SELECT 2;";
    EXPECT_TRUE(w.tabs.tab(id).hasUnsavedText());
    runTask(w.queries->saveCurrentQuery());
    EXPECT_EQ(w.prompts.size(), 1) << "a linked tab saves without asking";
    ASSERT_EQ(w.queries->savedQueries().size(), 1);
    EXPECT_EQ(w.queries->savedQueries().first().id, saved.id);
    EXPECT_EQ(w.queries->savedQueries().first().name, "Daily");
    EXPECT_EQ(w.queries->savedQueries().first().sql, "SELECT 2;");
    // Strictly greater holds because the clock advances with each reading.
    EXPECT_GT(w.queries->savedQueries().first().updatedAt, saved.updatedAt);
    EXPECT_FALSE(w.tabs.tab(id).hasUnsavedText());
    EXPECT_EQ(w.savedEvents.size(), 2);

    // Text of blanks counts as empty, so the save ends with a status message.
    w.tabs.tab(id).text = "   ";
    runTask(w.queries->saveCurrentQuery());
    EXPECT_EQ(w.statuses.last(), "Write a query before saving");
    // The tab added below has no link, so its save has to ask for a name and receives the
    // cancelled answer.
    w.nextName.reset();
    w.tabs.addTab("Query 2", "SELECT 3", std::nullopt, QString());
    runTask(w.queries->saveCurrentQuery());
    EXPECT_EQ(w.queries->savedQueries().size(), 1) << "a cancelled name saves nothing";
    // Still the two events from the successful saves: neither the blank text nor the cancelled
    // prompt reported a change.
    EXPECT_EQ(w.savedEvents.size(), 2);
}

TEST(SavedQueries, DeletingUnlinksTabsAndOpeningSelectsTheOpenTab)
{
    SavedQueriesWorld w;
    const QString id = w.tabs.addTab("Query 1", "SELECT 1", std::nullopt, QString());
    runTask(w.queries->saveCurrentQuery());
    const DatabaseSavedQuery saved = w.queries->savedQueries().first();

    w.tabs.tab(id).text = "SELECT 1 -- edited";
    // Adding this tab makes it active, so the opening below has to bring the first tab back to the
    // front.
    w.tabs.addTab("Query 2", "", std::nullopt, QString());
    w.queries->openSavedQuery(saved);
    EXPECT_EQ(w.tabs.active, id);
    EXPECT_EQ(w.tabs.tab(id).text, "SELECT 1 -- edited") << "the open tab keeps its edits";

    // Renaming uses the same prompt callback as saving, which is why the titles passed to it are
    // compared below.
    w.nextName = "Renamed";
    runTask(w.queries->rename(saved.id));
    EXPECT_EQ(w.tabs.tab(id).title, "Renamed");
    EXPECT_EQ(w.queries->savedQueries().first().name, "Renamed");
    EXPECT_EQ(w.promptTitles, (QStringList{"Save Query", "Rename"})) << "a rename is not asked as a save";

    // With the answer no, the question is logged but the query stays. The second attempt answers
    // yes.
    w.confirmAnswer = false;
    runTask(w.queries->remove(saved.id));
    EXPECT_EQ(w.confirmations.last(), "Delete \"Renamed\"?");
    EXPECT_EQ(w.queries->savedQueries().size(), 1);
    w.confirmAnswer = true;
    runTask(w.queries->remove(saved.id));
    EXPECT_TRUE(w.queries->savedQueries().isEmpty());
    // The link is gone but savedSql is still "SELECT 1", which differs from the edited text, so
    // the tab was marked before the deletion and stays marked after it.
    EXPECT_FALSE(w.tabs.tab(id).savedQueryId);
    EXPECT_TRUE(w.tabs.tab(id).hasUnsavedText()) << "its saved text stays, so its state does not change";

    w.tabs.activate(id);
    w.nextName = "Again";
    runTask(w.queries->saveCurrentQuery());
    // The tab lost its link, so this save asks again and suggests the tab's title. It makes a new
    // query with a new id and does not revive the deleted one.
    EXPECT_EQ(w.prompts.last(), "Renamed");
    EXPECT_NE(w.queries->savedQueries().first().id, saved.id);

    // The copy of the deleted query matches no linked tab, since the first tab now belongs to the
    // new query. It is opened in a tab of its own, with "SELECT 1" as both text and saved text.
    w.queries->openSavedQuery(saved);
    EXPECT_EQ(w.tabs.tab(w.tabs.active).savedSql, "SELECT 1");
    EXPECT_FALSE(w.tabs.tab(w.tabs.active).hasUnsavedText());
}

// Builds a history entry for a successful run. The SQL also serves as the record's id, so entries
// with the same SQL would share an id. An empty tabId means the entry belongs to no open tab.
DatabaseHistoryEntry entry(const QString &tabId, const QString &sql)
{
    DatabaseQueryHistoryRecord record;
    record.id = sql;
    record.sql = sql;
    record.succeeded = true;
    return {tabId, record};
}

TEST(QueryHistory, ReopeningAsksBeforeUnsavedTextIsReplaced)
{
    SavedQueriesWorld w({entry("", "SELECT old")});
    const QString id = w.tabs.addTab("Query 1", "", std::nullopt, QString());
    // The new entry goes in front of the one given at the start, so history().first() is "SELECT
    // 1" and history().last() is "SELECT old" in the steps below.
    w.queries->record(entry(id, "SELECT 1"));
    ASSERT_EQ(w.historyEvents.last().size(), 2);
    EXPECT_EQ(w.historyEvents.last().first().sql, "SELECT 1") << "newest first";

    EXPECT_TRUE(runTask(w.queries->reopen(w.queries->history().last())));
    EXPECT_EQ(w.tabs.list.size(), 2) << "an entry of an earlier session opens a new tab";
    EXPECT_EQ(w.tabs.tab(w.tabs.active).title, "Query 2");
    EXPECT_EQ(w.tabs.tab(w.tabs.active).text, "SELECT old");

    // The tab was never saved, so its savedSql is empty and this text counts as unsaved.
    w.tabs.tab(id).text = "SELECT precious";
    w.confirmAnswer = false;
    EXPECT_FALSE(runTask(w.queries->reopen(w.queries->history().first())));
    // A single question in the log also shows that the reopening into a new tab above asked
    // nothing.
    EXPECT_EQ(w.confirmations, QStringList{"Discard unsaved changes in \"Query 1\"?"});
    EXPECT_EQ(w.tabs.tab(id).text, "SELECT precious");
    w.confirmAnswer = true;
    EXPECT_TRUE(runTask(w.queries->reopen(w.queries->history().first())));
    EXPECT_EQ(w.tabs.tab(id).text, "SELECT 1");
    // The tab opened for the old entry was active until now, so reopening moves the user back to
    // the tab the entry came from.
    EXPECT_EQ(w.tabs.active, id);

    EXPECT_TRUE(runTask(w.queries->clearHistory()));
    EXPECT_TRUE(w.queries->history().isEmpty());
    EXPECT_TRUE(w.historyEvents.last().isEmpty()) << "the event removes the stored history";
    EXPECT_EQ(w.statuses.last(), "Query history cleared");

    // The history keeps 100 entries with the newest in front: after 105 records, numbered 0 to
    // 104, the first one is "104".
    for (int i = 0; i < 105; ++i)
        w.queries->record(entry(id, QString::number(i)));
    EXPECT_EQ(w.queries->history().size(), 100);
    EXPECT_EQ(w.queries->history().first().record.sql, "104");
}

TEST(QueryLists, RowsOpenByKeyboardFromTheFirstRowOn)
{
    // The starting history is already ordered newest first, so "SELECT older" is the second and
    // last row.
    SavedQueriesWorld w({entry("", "SELECT newer"), entry("", "SELECT older")});
    QueryHistoryDialog history(*w.queries);
    history.show();
    ASSERT_TRUE(history.focusWidget());
    EXPECT_EQ(history.focusWidget()->objectName(), "queryRows") << "the list has the keyboard when it opens";
    QTest::keyClick(history.focusWidget(), Qt::Key_Down);
    QTest::keyClick(history.focusWidget(), Qt::Key_Down);
    QTest::keyClick(history.focusWidget(), Qt::Key_Return);
    // Reopening is a coroutine, so the dialog may close some time after the key press.
    ASSERT_TRUE(waitUntil([&] { return !history.isVisible(); }));
    EXPECT_EQ(history.result(), QDialog::Accepted);
    ASSERT_EQ(w.tabs.list.size(), 1);
    EXPECT_EQ(w.tabs.tab(w.tabs.active).text, "SELECT older") << "Down stops at the last row";

    // Adds and saves one tab per name. The new tab is active and nextName answers its prompt, so
    // both queries end up linked to open tabs.
    for (const QString name : {"First", "Second"}) {
        w.tabs.addTab(QString(), "SELECT '" + name + "'", std::nullopt, QString());
        w.nextName = name;
        runTask(w.queries->saveCurrentQuery());
    }
    // Goes back to the tab opened from the history, which has no saved query, so the check at the
    // end can pass only if the dialog switched tabs.
    w.tabs.activate(w.tabs.list.first().id);
    SavedQueriesDialog saved(*w.queries);
    saved.show();
    ASSERT_TRUE(saved.focusWidget());
    QTest::keyClick(saved.focusWidget(), Qt::Key_Down);
    // Down and then Up ends on the first row again, which tests both directions. Enter on the
    // keypad is tried here, where the history test used Return.
    QTest::keyClick(saved.focusWidget(), Qt::Key_Up);
    QTest::keyClick(saved.focusWidget(), Qt::Key_Enter);
    // No waiting is needed, because opening a saved query is not a coroutine.
    EXPECT_FALSE(saved.isVisible());
    EXPECT_EQ(w.tabs.tab(w.tabs.active).savedQueryId, w.queries->savedQueries().first().id)
        << "the first row's query is selected";
}

// A new execution inserts one row at the top and a rename changes one row: the other rows
// are neither made again nor moved, and the current row stays on its query.
TEST(QueryLists, AChangeTouchesOnlyItsRowAndTheCurrentRowStays)
{
    SavedQueriesWorld w({entry("", "SELECT b"), entry("", "SELECT a")});
    QueryHistoryDialog history(*w.queries);
    history.show();
    RecordListView *rows = history.rows();
    // Row 1 is "SELECT a". It is made current before the spies exist, so the signals of the setup
    // are not counted.
    rows->setCurrentIndex(rows->records().index(1));
    QSignalSpy inserted(&rows->records(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows->records(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows->records(), &QAbstractItemModel::modelReset);
    w.queries->record(entry("", "SELECT c"));
    ASSERT_EQ(rows->records().rowCount(), 3);
    EXPECT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last, so index 1 is the row where the
    // insertion begins.
    EXPECT_EQ(inserted.first().at(1).toInt(), 0) << "the newest on top";
    EXPECT_EQ(changed.size() + reset.size(), 0);
    // The insertion above pushes the current row from 1 to 2, and it must still show the same
    // query.
    EXPECT_EQ(rows->currentIndex().row(), 2);
    EXPECT_EQ(rows->records().entry(rows->currentIndex().row()).subtitle, "SELECT a");
    history.close();

    for (const QString name : {"First", "Second", "Third"}) {
        w.tabs.addTab(QString(), "SELECT '" + name + "'", std::nullopt, QString());
        w.nextName = name;
        runTask(w.queries->saveCurrentQuery());
    }
    SavedQueriesDialog saved(*w.queries);
    saved.show();
    RecordListView *savedRows = saved.rows();
    // The last row is current while the middle one is renamed, so a selection that follows the
    // change would be noticed.
    savedRows->setCurrentIndex(savedRows->records().index(2));
    QSignalSpy savedChanged(&savedRows->records(), &QAbstractItemModel::dataChanged);
    // A row that is taken out and put in again would appear here as an insertion.
    QSignalSpy savedMoved(&savedRows->records(), &QAbstractItemModel::rowsInserted);
    w.nextName = QStringLiteral("Renamed");
    runTask(w.queries->rename(w.queries->savedQueries().at(1).id));
    ASSERT_EQ(savedChanged.size(), 1);
    // The first argument of dataChanged is the top left index of the changed range.
    EXPECT_EQ(savedChanged.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(savedRows->records().entry(1).title, "Renamed");
    EXPECT_EQ(savedMoved.size(), 0);
    EXPECT_EQ(savedRows->currentIndex().row(), 2);
}

TEST(QueryNamePrompt, BlankNamesCannotBeSaved)
{
    QWidget window;
    // The task starts at once and is suspended until the dialog is answered, so it is kept here
    // and finished at the end of the test.
    QCoro::Task<std::optional<QString>> asked = promptQueryName(&window, "Query 1", "Save Query");
    QDialog *dialog = nullptr;
    // The dialog is found as a child of the window. The condition also stores it, so the pointer
    // is set when the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<QDialog *>()) != nullptr; }));
    auto *name = dialog->findChild<QLineEdit *>("queryName");
    EXPECT_EQ(name->text(), "Query 1");
    EXPECT_EQ(name->maxLength(), 100);
    name->setText("   ");
    // Both ways of confirming are tried with blanks, the button and Return, and the dialog must
    // stay open after both.
    dialog->findChild<QPushButton *>("primaryButton")->click();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    name->setText("  Top customers ");
    QTest::keyClick(name, Qt::Key_Return);
    // The accepted name comes back without the blanks around it. The task can be awaited by one
    // owner only, hence the move.
    EXPECT_EQ(runTask(std::move(asked)), QString("Top customers"));
}

} // namespace
