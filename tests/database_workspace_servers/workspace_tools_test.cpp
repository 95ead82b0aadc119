// The database tools started from the workspace screen's own buttons, menus and keys, on the
// real PostgreSQL, MariaDB and Redis, and the assistant panel against a provider stand-in.
#include "workspace_fixture.h"

#include "features/database_tools/assistant/database_ai_panel.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "features/database_tools/dialogs/redis_key_dialog.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "features/database_tools/queries/query_lists_dialogs.h"
#include "ui/record_list_view.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_tools/dialogs/security_dialog.h"
#include "features/database_workspace/screen/database_object_list_dialog.h"
#include "features/database_workspace/screen/database_table_inspector.h"
#include "l10n/localization_scope.h"
#include "provider_stand_in.h"
#include "query_rows.h"
#include "tooltip_text.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The one shown dialog of that type over the screen.
template <typename Dialog>
Dialog *shownDialog(QWidget *screen)
{
    // Polls until a dialog of the type is visible. With several visible the last child listed
    // wins, so for a broad type such as QDialog no other dialog may be open. A timeout gives null
    // and a failure that does not stop the test, since a function returning a value cannot use
    // ASSERT; callers therefore assert the pointer themselves.
    Dialog *found = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (Dialog *dialog : screen->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    }));
    return found;
}

// Waits until no dialog of the type is visible and tells whether that came true. Visibility is
// checked rather than existence, because a closed dialog can still be a child of the screen.
template <typename Dialog>
bool noDialogShown(QWidget *screen)
{
    return waitUntil([&] {
        for (Dialog *dialog : screen->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                return false;
        }
        return true;
    });
}

// The menu entry whose data is the value.
QAction *menuEntry(QMenu *menu, const QString &value)
{
    // Entries are found by their data and not by their text, so the lookup holds in each language
    // the screen is run in. An entry without data reads as an empty string.
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == value)
            return action;
    }
    ADD_FAILURE() << "no menu entry " << qPrintable(value);
    return nullptr;
}

// The saved queries as the screen last announced them: the events are of mixed kinds, so they are
// walked from the newest back to the first that decodes as this one. With none so far the list is
// empty, which is why waiting callers read it with value(0) instead of first().
QList<DatabaseSavedQuery> savedEvent(const WorkspaceFixture &f)
{
    for (qsizetype i = f.events.size() - 1; i >= 0; --i) {
        if (auto saved = database_workspace_protocol::decodeSavedQueriesEvent(f.events.at(i)))
            return *saved;
    }
    return {};
}

// Index of the first tab with exactly this title, or -1. It compares the title and not the label,
// which also carries the mark for unsaved text.
int tabTitled(DatabaseWorkspaceScreen *screen, const QString &title)
{
    for (int i = 0; i < screen->queryTabCount(); ++i) {
        if (screen->queryTabTitle(i) == title)
            return i;
    }
    return -1;
}

// Activates the table's entry in the tree and waits for its rows. The entry must be in the tree
// already. A failed ASSERT leaves only this helper, not the calling test.
void browse(DatabaseWorkspaceScreen *screen, const QString &table)
{
    // Redis has a "keys" table in every database: the first is database 0's.
    const QList<QTreeWidgetItem *> found = screen->tree()->findItems(table, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty()) << qPrintable(table);
    // Taken before the activation, since the wait below is for exactly one more tab. Browsing the
    // same table a second time therefore has to open another tab too.
    const int before = screen->queryTabCount();
    emit screen->tree()->itemActivated(found.first(), 0);
    ASSERT_TRUE(waitUntil([&] {
        return screen->queryTabCount() == before + 1 && !screen->executions().isEmpty() && !screen->running();
    }));
}

// Reads the rows through the owner's helper and not through the screen, so a check sees what the
// server holds and not what the grid shows.
QList<QStringList> pgRows(const QString &sql)
{
    return rowsOf(ownerRuns(sql));
}

// Follows one saved query through its life: named, overwritten, run, reopened and renamed. The
// steps build on each other: tab 0 stays linked to the query throughout, and its id from the first
// save is compared later.
TEST(WorkspaceTools, SavesAndReopensQueriesFromTheToolbar)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());

    // Save asks once for a name; the blanks around the statement do not mark the tab again.
    screen->editor()->setPlainText("SELECT 41 + 1 AS answer;\n");
    screen->tools().saveButton()->click();
    // The prompt is looked up as a plain QDialog, which matches every subclass as well, so it has
    // to be the only dialog open here.
    QDialog *prompt = shownDialog<QDialog>(screen);
    ASSERT_TRUE(prompt);
    auto *name = prompt->findChild<QLineEdit *>("queryName");
    EXPECT_EQ(name->text(), "Query 1");
    name->setText("Answer");
    QTest::keyClick(name, Qt::Key_Return);
    // The label is waited for because the save finishes some time after the key press.
    ASSERT_TRUE(waitUntil([&] { return screen->queryTabLabel(0) == "Answer"; }));
    ASSERT_EQ(savedEvent(f).size(), 1);
    // A copy, because each call of the helper builds a new list; its id is needed after the next
    // save.
    const DatabaseSavedQuery first = savedEvent(f).first();
    // The editor's text ended in a line break and the stored one does not, while the semicolon is
    // kept.
    EXPECT_EQ(first.sql, "SELECT 41 + 1 AS answer;");
    EXPECT_EQ(screen->tools().savedQueriesButton()->text(), "1");
    EXPECT_EQ(screen->status(), "Saved \"Answer\"");

    // Ctrl+S in the editor saves the linked query in place, without a prompt.
    screen->editor()->setPlainText("SELECT 42 AS answer");
    EXPECT_EQ(screen->queryTabLabel(0), "Answer •");
    // The keys reach the window once the name prompt has gone.
    f.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &f.window; }));
    screen->editor()->setFocus();
    QTest::keyClick(screen->editor(), Qt::Key_S, Qt::ControlModifier);
    // Waits for the new text and not for a count: there is one saved query before and after, so
    // the size would be met at once by the older event.
    ASSERT_TRUE(waitUntil([&] { return savedEvent(f).value(0).sql == "SELECT 42 AS answer"; }));
    EXPECT_EQ(savedEvent(f).size(), 1);
    // The same id with a list of one shows that the entry was overwritten and no second one added.
    EXPECT_EQ(savedEvent(f).first().id, first.id);
    EXPECT_EQ(screen->queryTabLabel(0), "Answer");

    // Run it, then reopen it from the history in a tab holding other unsaved text: asked first.
    f.run(screen, screen->runner().runQuery());
    ASSERT_EQ(screen->history().size(), 1);
    // The last history event holds this single run, with the text that was in the editor when it
    // ran.
    EXPECT_EQ(f.histories().last().first().sql, "SELECT 42 AS answer");
    screen->editor()->setPlainText("SELECT 'draft'");
    screen->tools().historyButton()->click();
    auto *history = shownDialog<QueryHistoryDialog>(screen);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->rows()->records().rowCount(), 1);
    // The click goes to the viewport, since item views take their mouse events there, and aims at
    // the middle of the row's rectangle.
    QTest::mouseClick(history->rows()->viewport(), Qt::LeftButton, {},
                      history->rows()->visualRect(history->rows()->records().index(0)).center());
    // The general lookup would not do here: the history is a QDialog itself and still visible, so
    // it is left out by its pointer.
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog *dialog : screen->findChildren<QDialog *>()) {
            if (dialog != history && dialog->isVisible())
                confirm = dialog;
        }
        return confirm != nullptr;
    }));
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT 'draft'") << "nothing replaced before the answer";
    // Refusing closes only the question. The history stays open and is closed on its own below, so
    // that the saved list is not opened on top of it.
    confirm->reject();
    ASSERT_TRUE(waitUntil([&] { return !confirm->isVisible(); }));
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT 'draft'");
    history->reject();

    // The saved list opens a query that is not open in a new tab, linked and unmarked.
    screen->addQueryTab();
    // The tab just added is now the active one, while tab 0 is still linked to the saved query.
    // The click on the query further down must therefore switch back to tab 0, which would prove
    // nothing if it were active already.
    screen->tools().savedQueriesButton()->click();
    auto *saved = shownDialog<SavedQueriesDialog>(screen);
    ASSERT_TRUE(saved);

    // Rename from the row's menu: the prompt stands over the list, which has the keyboard
    // again once it closes.
    RecordListView *rows = saved->rows();
    ASSERT_EQ(rows->records().rowCount(), 1);
    // The row is addressed by its key, which both the menu request and the position of its "more"
    // part need.
    const QString savedKey = rows->records().entry(0).key;
    // Emits the list's own signal with the global point below the "more" part, as a press on it
    // would, so that the menu is filled for this row before its first entry is triggered.
    emit rows->menuRequested(savedKey, rows->viewport()->mapToGlobal(rows->partsOf(savedKey).more.bottomLeft()));
    saved->rowMenu()->actions().first()->trigger();
    QLineEdit *newName = nullptr;
    // Searched under the list and not under the screen: a prompt with another parent would not be
    // found, and the wait would fail.
    ASSERT_TRUE(waitUntil([&] { return (newName = saved->findChild<QLineEdit *>("queryName")) != nullptr; }))
        << "the prompt belongs to the list it was asked from";
    newName->setText("Answer again");
    QTest::keyClick(newName, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return savedEvent(f).value(0).name == "Answer again"; }));
    // The rename has arrived and the list is the active modal widget again, so the prompt no
    // longer stands in front of it and the next click can reach the row.
    EXPECT_EQ(QApplication::activeModalWidget(), saved);
    ASSERT_EQ(rows->records().rowCount(), 1);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->records().index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return screen->activeQueryTab() == 0; })) << "the linked tab is selected again";
    // Tab 0 holds the draft typed before the history was opened. Selecting the linked tab must not
    // load the stored statement over it.
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT 'draft'") << "its edited text stays";
}

// Takes one table through each tool in turn. Added, edited and imported rows are staged in one
// review tab and reach the server only when that tab is run; the server is read after each run.
TEST(WorkspaceTools, EditsRowsImportsExportsAndBacksUpThroughTheScreen)
{
    // Clears what an earlier run may have left: a failed ASSERT returns from the test before the
    // drops at its end.
    ownerRuns("DROP TABLE IF EXISTS ws_tools_made");
    ownerRuns("DROP TABLE IF EXISTS ws_tools_rows");
    ownerRuns("CREATE TABLE ws_tools_rows (id int PRIMARY KEY, name text)");
    ownerRuns("INSERT INTO ws_tools_rows VALUES (1, 'one'), (2, 'two')");
    // Declared before the fixture and so destroyed after it: the folder is still there while the
    // screen is being taken down.
    QTemporaryDir dir;
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    browse(screen, "ws_tools_rows");
    // Staging moves to the review tab, so the index is kept to come back to the grid. Later tabs
    // open behind it and leave it valid.
    const int browseTab = screen->activeQueryTab();
    ASSERT_TRUE(screen->tools().addRowButton()->isVisible());
    EXPECT_TRUE(screen->tools().importButton()->isVisible());

    // Add row: the row editor's statement goes to the table's review tab, which runs it.
    screen->tools().addRowButton()->click();
    auto *insert = shownDialog<EditRowDialog>(screen);
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->inserting());
    // Every column is switched on so that both take part in the INSERT.
    for (const EditRowDialog::Value &value : insert->values())
        value.use->setChecked(true);
    insert->values().at(0).edit->setText("3");
    // The apostrophe checks the quoting: it has to come back unchanged from the server once the
    // statement has run.
    insert->values().at(1).edit->setText("it's three");
    insert->stageInsert();
    // The title carries schema and table, each in the engine's identifier quotes. MariaDB's review
    // tabs use backticks instead.
    const QString review = "Changes \"public\".\"ws_tools_rows\"";
    ASSERT_TRUE(waitUntil([&] { return tabTitled(screen, review) >= 0; }))
        << qPrintable(screen->queryTabTitle(screen->activeQueryTab()));
    EXPECT_EQ(screen->status(), "Data change staged for review");
    EXPECT_EQ(pgRows("SELECT count(*) FROM ws_tools_rows"), (QList<QStringList>{{"2"}})) << "staged, not run";

    // Editing a row of the grid (Enter on it) adds its statement to the same review tab.
    screen->selectQueryTab(browseTab);
    QTableView *grid = screen->resultsView()->grid();
    // Row 1 is the second row, id 2, and column 1 is its name; the dialog's values come in the
    // same column order.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    emit grid->activated(grid->currentIndex());
    auto *update = shownDialog<EditRowDialog>(screen);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->inserting());
    update->values().at(1).edit->setText("TWO");
    update->stageUpdate();
    // This status differs from the first one, "staged for review", because the review tab already
    // held the INSERT.
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "Data change added to review set"; }));
    EXPECT_EQ(screen->queryTabTitle(screen->activeQueryTab()), review);
    // The three are the tab the screen starts with, the browse tab and the review tab.
    EXPECT_EQ(screen->queryTabCount(), 3) << "one review tab per table";
    // Runs the INSERT and the UPDATE together. Neither has touched the table before this.
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(pgRows("SELECT id, name FROM ws_tools_rows ORDER BY id"),
              (QList<QStringList>{{"1", "one"}, {"2", "TWO"}, {"3", "it's three"}}));

    // Import CSV: the chosen file, mapped in the dialog, staged in the same review tab (emptied
    // once its statements ran).
    EXPECT_EQ(screen->editor()->toPlainText(), "");
    const QString csv = dir.filePath("rows.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers a byte order mark, CRLF line ends, doubled quotes and a line break inside quotes. The
    // escape \xBF ends only because "i" is no hex digit; a header starting with a letter from a to
    // f would be read into it.
    file.write("\xEF\xBB\xBFid,name\r\n4,\"four, \"\"quoted\"\"\"\r\n5,\"five\nlines\"\r\n");
    file.close();
    // Set before the click, because the import takes this path as the user's choice of file.
    f.files->open = csv;
    // The import belongs to the browsed table, so its tab must be active; the run before left the
    // review tab in front.
    screen->selectQueryTab(browseTab);
    screen->tools().importButton()->click();
    auto *import = shownDialog<ImportCsvDialog>(screen);
    ASSERT_TRUE(import);
    import->stage();
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "2 rows staged for import"; })) << qPrintable(screen->status());
    EXPECT_EQ(screen->queryTabTitle(screen->activeQueryTab()), review);
    f.run(screen, screen->runner().runAll());
    // The doubled quotes come back as single ones, and the line break inside "five" stayed in the
    // value instead of starting a third row.
    EXPECT_EQ(pgRows("SELECT name FROM ws_tools_rows WHERE id > 3 ORDER BY id"),
              (QList<QStringList>{{"four, \"quoted\""}, {"five\nlines"}}));

    // Export the statement under the caret to the chosen file.
    screen->addQueryTab();
    // The statement has no closing semicolon and is the only one in the tab, so it is the one
    // under the caret. Its filter leaves out the added and imported rows, which makes two.
    screen->editor()->setPlainText("SELECT id, name FROM ws_tools_rows WHERE id < 3 ORDER BY id");
    f.files->save = dir.filePath("out.csv");
    ASSERT_TRUE(screen->tools().exportButton()->isEnabled());
    screen->tools().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "Exported 2 rows"; })) << qPrintable(screen->status());
    QFile exported(dir.filePath("out.csv"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // Compared byte for byte: a header line, plain LF line ends and no quotes around values that
    // do not need them.
    EXPECT_EQ(exported.readAll(), QByteArray("id,name\n1,one\n2,TWO\n"));

    // Create table: the dialog's primary button opens its statement in a tab and runs it.
    screen->tools().createTableButton()->click();
    auto *create = shownDialog<CreateTableDialog>(screen);
    ASSERT_TRUE(create);
    // Only the name is entered, so the table is made from the columns the dialog starts with.
    create->nameEdit()->setText("ws_tools_made");
    create->finish(true);
    // The tab can be there before its statement has started, so a second wait asks for an
    // execution that has also ended.
    ASSERT_TRUE(waitUntil([&] { return !screen->running() && tabTitled(screen, "Create table") >= 0; }));
    ASSERT_TRUE(waitUntil([&] { return !screen->executions().isEmpty() && !screen->running(); }));
    EXPECT_FALSE(screen->executions().last().failed()) << qPrintable(screen->executions().last().error);
    // Asks the server's own catalogue, so the check does not depend on the screen's tree.
    EXPECT_EQ(pgRows("SELECT count(*) FROM information_schema.tables WHERE table_name = 'ws_tools_made'"),
              (QList<QStringList>{{"1"}}));

    // Database objects: the listing in its own dialog.
    menuEntry(screen->tools().metadataActionsMenu(), "objects")->trigger();
    auto *objects = shownDialog<DatabaseObjectListDialog>(screen);
    ASSERT_TRUE(objects);
    // The listing is read in the background, and the tabs are counted only after it is complete.
    ASSERT_TRUE(waitUntil([&] { return !objects->loading(); }));
    EXPECT_GT(objects->tabs()->count(), 0);
    objects->reject();

    // Backup from the header's menu: the tool's own connection, the session stays.
    f.files->save = dir.filePath("backup.sql");
    ASSERT_TRUE(screen->tools().backupButton()->isEnabled());
    menuEntry(screen->tools().backupMenu(), "backup")->trigger();
    ASSERT_TRUE(waitUntil([&] { return screen->status().startsWith("Backup saved to"); })) << qPrintable(screen->status());
    EXPECT_TRUE(QFile(dir.filePath("backup.sql")).size() > 0);
    EXPECT_TRUE(screen->connected());

    // A restore waits for the open transaction instead of closing the session under it.
    runTask(screen->runner().transaction("begin"));
    f.files->open = dir.filePath("backup.sql");
    menuEntry(screen->tools().backupMenu(), "restore")->trigger();
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "Finish the active transaction first"; }));
    EXPECT_TRUE(screen->inTransaction());
    // Ended before the tables go: DROP TABLE needs an exclusive lock and would wait for any lock a
    // transaction still held on them.
    runTask(screen->runner().transaction("rollback"));
    ownerRuns("DROP TABLE ws_tools_made");
    ownerRuns("DROP TABLE ws_tools_rows");
}

// The titles from left to right. Comparing the whole list checks their order and number as well as
// their words.
QStringList tabTexts(const QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

// The catalogue dialogs of a real server title their tabs in the user's language, in the
// order the server's listings come; a German run never shows the English words.
TEST(WorkspaceTools, CatalogueTabsAreTitledInTheUsersLanguage)
{
    // Existing content does not matter here, only that there is a table to inspect, so a leftover
    // one is kept.
    ownerRuns("CREATE TABLE IF NOT EXISTS ws_titled (id int PRIMARY KEY)");
    // Each case holds the language, then the titles expected in the table inspector, the object
    // list and the security dialog, in that order.
    const QList<std::tuple<QLocale::Language, QStringList, QStringList, QStringList>> cases = {
        {QLocale::English, {"Columns", "Indexes", "Triggers", "Relations"}, {"Views", "Routines", "Triggers", "Sequences"},
         {"Roles", "Object Grants", "Role Membership"}},
        {QLocale::German, {"Spalten", "Indizes", "Trigger", "Beziehungen"}, {"Sichten", "Routinen", "Trigger", "Sequenzen"},
         {"Rollen", "Objektrechte", "Rollenmitgliedschaft"}},
    };
    for (const auto &[language, inspected, objects, security] : cases) {
        SCOPED_TRACE(QLocale::languageToString(language).toStdString());
        // The language is set before the fixture builds the screen. Being declared first, the
        // scope also ends after the fixture, so the screen never outlives its language.
        LocalizationScope scope;
        scope.setLocale(QLocale(language));
        WorkspaceFixture f;
        DatabaseWorkspaceScreen *screen = f.open(pgProfile());
        ASSERT_TRUE(screen->connected());

        // The name, schema, column and type match the table created above. Called directly, since
        // only the inspector's tabs are of interest.
        screen->inspectTable({"ws_titled", std::nullopt, QStringLiteral("public")}, {"id"}, {"integer"});
        auto *inspector = screen->findChild<DatabaseTableInspector *>();
        ASSERT_TRUE(inspector);
        ASSERT_TRUE(waitUntil([&] { return !inspector->loading(); }));
        EXPECT_EQ(tabTexts(inspector->tabs()), inspected);
        inspector->close();

        menuEntry(screen->tools().metadataActionsMenu(), "objects")->trigger();
        auto *list = shownDialog<DatabaseObjectListDialog>(screen);
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
        EXPECT_EQ(tabTexts(list->tabs()), objects);
        list->reject();

        menuEntry(screen->tools().metadataActionsMenu(), "security")->trigger();
        auto *dialog = shownDialog<SecurityDialog>(screen);
        ASSERT_TRUE(dialog);
        // The wait is for the tab widget itself, which is looked up by name and may not exist yet
        // when the dialog appears.
        ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QTabWidget *>("catalogTabs") != nullptr; }));
        EXPECT_EQ(tabTexts(dialog->findChild<QTabWidget *>("catalogTabs")), security);
        dialog->reject();
        // The dialog has to be gone before the pass ends and takes the screen with it.
        ASSERT_TRUE(noDialogShown<SecurityDialog>(screen));
    }
    ownerRuns("DROP TABLE ws_titled");
}

// Pins down when text leaves a review tab: a statement goes once it has succeeded, while a failed
// one and those behind it stay. The later parts type into the same tab by hand, so they depend on
// it still being the active one.
TEST(WorkspaceTools, AReviewTabRunsEachStagedChangeOnce)
{
    ownerRuns("DROP TABLE IF EXISTS ws_tools_review");
    ownerRuns("CREATE TABLE ws_tools_review (id int PRIMARY KEY, hits int)");
    ownerRuns("INSERT INTO ws_tools_review VALUES (1, 0), (2, 0)");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    browse(screen, "ws_tools_review");
    const int browseTab = screen->activeQueryTab();
    const QString review = "Changes \"public\".\"ws_tools_review\"";

    // Two rows edited: both statements in one review tab; running it empties it.
    QTableView *grid = screen->resultsView()->grid();
    // Staging brings the review tab to the front, so each pass returns to the browse tab first.
    // Column 1 is hits.
    for (int row : {0, 1}) {
        screen->selectQueryTab(browseTab);
        grid->setCurrentIndex(grid->model()->index(row, 1));
        emit grid->activated(grid->currentIndex());
        auto *update = shownDialog<EditRowDialog>(screen);
        ASSERT_TRUE(update);
        update->values().at(1).edit->setText("1");
        update->stageUpdate();
        // In the second pass the review tab already exists, so its title alone would prove
        // nothing; it must also be the active tab.
        ASSERT_TRUE(waitUntil([&] { return tabTitled(screen, review) == screen->activeQueryTab(); }));
        // Without this wait the next pass could pick up the dialog of this one while it is still
        // closing.
        ASSERT_TRUE(noDialogShown<EditRowDialog>(screen));
    }
    EXPECT_EQ(screen->editor()->toPlainText().count("UPDATE"), 2) << qPrintable(screen->editor()->toPlainText());
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->editor()->toPlainText(), "");
    EXPECT_EQ(pgRows("SELECT id, hits FROM ws_tools_review ORDER BY id"), (QList<QStringList>{{"1", "1"}, {"2", "1"}}));

    // Staged after that run, a change runs alone: the earlier updates are not repeated.
    screen->selectQueryTab(browseTab);
    screen->tools().addRowButton()->click();
    auto *insert = shownDialog<EditRowDialog>(screen);
    ASSERT_TRUE(insert);
    for (const EditRowDialog::Value &value : insert->values())
        value.use->setChecked(true);
    insert->values().at(0).edit->setText("3");
    insert->values().at(1).edit->setText("0");
    insert->stageInsert();
    ASSERT_TRUE(waitUntil([&] { return tabTitled(screen, review) == screen->activeQueryTab(); }));
    EXPECT_EQ(screen->editor()->toPlainText().count("INSERT"), 1);
    EXPECT_EQ(screen->editor()->toPlainText().count("UPDATE"), 0);
    // Executions of earlier runs stay in the list, so the run is measured by what it adds: exactly
    // one for the single INSERT.
    const qsizetype ran = screen->executions().size();
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->executions().size(), ran + 1);
    EXPECT_EQ(screen->editor()->toPlainText(), "");
    // Adds to the value instead of setting it, so a repeated run would show: row 1 goes from 1 to
    // 11, and would be 21 if run twice.
    screen->editor()->setPlainText("UPDATE ws_tools_review SET hits = hits + 10 WHERE id = 1;");
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(pgRows("SELECT id, hits FROM ws_tools_review ORDER BY id"),
              (QList<QStringList>{{"1", "11"}, {"2", "1"}, {"3", "0"}}));

    // A failed statement and those after it stay, with the error shown; the one before left.
    const QString failing = "INSERT INTO ws_tools_review VALUES (2, 0);";
    const QString after = "UPDATE ws_tools_review SET hits = 99 WHERE id = 2;";
    // Three statements: the first succeeds, the second fails and the third must not run.
    screen->editor()->setPlainText("UPDATE ws_tools_review SET hits = hits + 1 WHERE id = 2;\n\n" + failing + "\n\n"
                                   + after);
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->editor()->toPlainText(), failing + "\n\n" + after);
    ASSERT_FALSE(screen->executions().isEmpty());
    EXPECT_TRUE(screen->executions().last().failed());
    EXPECT_TRUE(screen->executions().last().error.contains("duplicate key")) << qPrintable(screen->executions().last().error);
    // Statements are counted from 1, and the failing insert is the second.
    EXPECT_EQ(screen->status(), "Script stopped at statement 2");
    // Row 2 had 1 hit and now has 2: the first update was kept despite the later error, and the 99
    // of the third was never written.
    EXPECT_EQ(pgRows("SELECT id, hits FROM ws_tools_review ORDER BY id"),
              (QList<QStringList>{{"1", "11"}, {"2", "2"}, {"3", "0"}}));

    // A staged change whose row was changed or removed meanwhile writes nothing, and says so.
    const QString gone = "UPDATE ws_tools_review SET hits = 5 WHERE id = 42;";
    screen->editor()->setPlainText(gone);
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->editor()->toPlainText(), gone);
    ASSERT_FALSE(screen->executions().isEmpty());
    EXPECT_TRUE(screen->executions().last().failed());
    EXPECT_EQ(screen->executions().last().error,
              "The change matched no row: the row was changed or removed since it was read. Nothing was written.");

    // A plain query tab keeps what it ran.
    screen->addQueryTab();
    // The same command as in the review tab, and also a successful run, so only the kind of tab
    // makes the difference.
    screen->editor()->setPlainText("SELECT 1;");
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT 1;");
    ownerRuns("DROP TABLE ws_tools_review");
}

// On MariaDB a row is found by what the grid shows of it: without a key by every value (a
// FLOAT's rounded digits, the year 0, a BIT), with one by the key alone, as it stands but for
// a FLOAT's rounded digits.
TEST(WorkspaceTools, MariaDbRowsAreFoundByWhatTheGridShows)
{
    mariaOwnerRuns("DROP TABLE IF EXISTS ws_maria_keyless");
    mariaOwnerRuns("DROP TABLE IF EXISTS ws_maria_keyed");
    // There is no key, so the WHERE has to be built from the shown values. The types are those
    // whose shown text is the hardest to match again.
    mariaOwnerRuns("CREATE TABLE ws_maria_keyless (f FLOAT, y YEAR, d DOUBLE, b BIT(10), note VARCHAR(10))");
    // As the check below shows, the server prints these floats as 0.123457 and 123457000, and the
    // year 0 as 0000. The bits b'1000000001' are 513, too large for one byte, and the doubles are
    // a very large and a very small one.
    mariaOwnerRuns("INSERT INTO ws_maria_keyless VALUES (0.1234567, 0, 1e15, b'1000000001', 'old'), "
                   "(123456789, 2024, 0.00000015, b'0', 'old')");
    mariaOwnerRuns("CREATE TABLE ws_maria_keyed (id INT PRIMARY KEY, f FLOAT, note VARCHAR(10))");
    mariaOwnerRuns("INSERT INTO ws_maria_keyed VALUES (1, 0.1234567, 'old')");
    mariaOwnerRuns("DROP TABLE IF EXISTS ws_maria_float_keyed");
    // Here the FLOAT is part of the key, so it cannot be left out of the WHERE as in the table
    // before.
    mariaOwnerRuns("CREATE TABLE ws_maria_float_keyed (id INT, f FLOAT, note VARCHAR(10), PRIMARY KEY (id, f))");
    // Both rows have the same float and differ only in id, so a match by the float alone could hit
    // the wrong one.
    mariaOwnerRuns("INSERT INTO ws_maria_float_keyed VALUES (1, 0.1234567, 'old'), (2, 0.1234567, 'old')");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(mariaProfile());
    ASSERT_TRUE(screen->connected());
    const QList<QTreeWidgetItem *> database =
        screen->tree()->findItems(DatabaseServers::kDatabase, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(database.isEmpty());
    // The tables are looked for only after their database is expanded, and one of them is waited
    // for, because browsing needs its entry in the tree.
    database.first()->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] {
        return !screen->tree()->findItems("ws_maria_keyed", Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    }));
    // Browses the table afresh, opens the given row and stages a new note; running it is left to
    // the caller. The note is the last column in all three tables, so the helper need not know the
    // others.
    const auto stageNote = [&](const QString &table, int row, const QString &note) {
        browse(screen, table);
        QTableView *grid = screen->resultsView()->grid();
        grid->setCurrentIndex(grid->model()->index(row, 0));
        emit grid->activated(grid->currentIndex());
        auto *update = shownDialog<EditRowDialog>(screen);
        ASSERT_TRUE(update);
        update->values().last().edit->setText(note);
        update->stageUpdate();
        const QString review = "Changes `" + DatabaseServers::kDatabase + "`.`" + table + "`";
        // The review tab must be in front and nothing running, since the caller next reads the
        // editor or runs it.
        ASSERT_TRUE(waitUntil([&] { return tabTitled(screen, review) == screen->activeQueryTab() && !screen->running(); }));
    };
    // Every pass reads the table again in a new tab. The row number goes into the note, so the
    // final check can tell which row was written.
    for (int row : {0, 1}) {
        stageNote("ws_maria_keyless", row, QStringLiteral("new %1").arg(row));
        f.run(screen, screen->runner().runAll());
        ASSERT_FALSE(screen->executions().isEmpty());
        // A WHERE that missed its row would fail here, as a review tab treats a change that
        // matches nothing as an error.
        EXPECT_FALSE(screen->executions().last().failed()) << qPrintable(screen->executions().last().error);
    }
    EXPECT_EQ(rowsOf(mariaOwnerRuns("SELECT f, y, note FROM ws_maria_keyless ORDER BY y")),
              (QList<QStringList>{{"0.123457", "0000", "new 0"}, {"123457000", "2024", "new 1"}}));

    // The row has a FLOAT as well, but the key is enough: the WHERE names only the id, so the
    // rounded digits play no part.
    stageNote("ws_maria_keyed", 0, "new");
    EXPECT_TRUE(screen->editor()->toPlainText().endsWith("WHERE `id` = '1' LIMIT 1;")) << qPrintable(screen->editor()->toPlainText());
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(rowsOf(mariaOwnerRuns("SELECT note FROM ws_maria_keyed")), (QList<QStringList>{{"new"}}));

    stageNote("ws_maria_float_keyed", 0, "new");
    // The stored 0.1234567 is not equal to the shown 0.123457, so the first comparison misses.
    // Cast to text, the stored value is printed with the same rounding and matches.
    EXPECT_TRUE(screen->editor()->toPlainText().endsWith(
        "WHERE `id` = '1' AND (`f` = '0.123457' OR CAST(`f` AS CHAR) = '0.123457') LIMIT 1;"))
        << qPrintable(screen->editor()->toPlainText());
    f.run(screen, screen->runner().runAll());
    ASSERT_FALSE(screen->executions().isEmpty());
    EXPECT_FALSE(screen->executions().last().failed()) << qPrintable(screen->executions().last().error);
    // Row 2 keeps its old note although its float is the same: the id in the WHERE tells the two
    // apart.
    EXPECT_EQ(rowsOf(mariaOwnerRuns("SELECT id, note FROM ws_maria_float_keyed ORDER BY id")),
              (QList<QStringList>{{"1", "new"}, {"2", "old"}}));
    mariaOwnerRuns("DROP TABLE ws_maria_float_keyed");
    mariaOwnerRuns("DROP TABLE ws_maria_keyless");
    mariaOwnerRuns("DROP TABLE ws_maria_keyed");
}

// Export asks for the export right and the rules by statement kind, not for the query editor.
TEST(WorkspaceTools, ASharedExportNeedsNoQueryEditor)
{
    QTemporaryDir dir;
    DatabaseProfile shared = pgProfile(QStringLiteral("shared-export"));
    shared.isShared = true;
    // Reading and exporting are granted and allow_query_editor is left out, so the export below
    // cannot be leaning on that right.
    shared.accessPermissions = {{"allow_read", true}, {"allow_export", true}};
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(shared);
    ASSERT_TRUE(screen->connected());
    screen->editor()->setPlainText("SELECT 7 AS seven");
    f.files->save = dir.filePath("shared.csv");
    ASSERT_TRUE(screen->tools().exportButton()->isEnabled());
    screen->tools().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "Exported 1 row"; })) << qPrintable(screen->status());
    QFile exported(dir.filePath("shared.csv"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // A single column with its alias as the header; the status above also uses the singular for
    // one row.
    EXPECT_EQ(exported.readAll(), QByteArray("seven\n7\n"));
    // A write is still refused by its kind.
    screen->editor()->setPlainText("DELETE FROM nowhere");
    screen->tools().exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->status() == "Data changes are not allowed."; })) << qPrintable(screen->status());
}

TEST(WorkspaceTools, ASharedProfileDisablesWhatItsFlagsDoNotGrant)
{
    DatabaseProfile shared = pgProfile(QStringLiteral("shared-tools"));
    shared.isShared = true;
    // Only the query editor and reading are granted. Saving a query stays possible with that,
    // while each control checked below needs something more.
    shared.accessPermissions = {{"allow_query_editor", true}, {"allow_read", true}};
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(shared);
    ASSERT_TRUE(screen->connected());
    EXPECT_FALSE(screen->tools().ai()->shown()) << "no assistant without allow_ai";
    EXPECT_FALSE(screen->tools().ai()->isVisible());
    // The failure message is the button's tooltip, which tells the looped buttons apart.
    for (QToolButton *button : {screen->tools().ai()->toggle(), screen->tools().backupButton(), screen->tools().createTableButton(),
                                screen->tools().exportButton(), screen->tools().schedulesButton()})
        EXPECT_FALSE(button->isEnabled()) << qPrintable(button->toolTip());
    EXPECT_TRUE(screen->tools().saveButton()->isEnabled());
    for (const char *entry : {"create_object", "drop_object", "objects", "security"})
        EXPECT_FALSE(menuEntry(screen->tools().metadataActionsMenu(), entry)->isEnabled()) << entry;

    // A command reached past its disabled control only says why.
    runTask(screen->tools().showCreateTable());
    EXPECT_EQ(screen->status(), "Creating tables is not allowed.");
    runTask(screen->tools().insertResultRow());
    EXPECT_EQ(screen->status(), "Adding rows is not allowed.");
    screen->tools().showObjects();
    EXPECT_EQ(screen->status(), "Viewing database objects is not allowed.");
    // Refusing means the status only: none of the three commands may have opened its dialog.
    EXPECT_TRUE(noDialogShown<QDialog>(screen));
}

TEST(WorkspaceTools, RedisKeysPageAndEditThroughTheScreen)
{
    // Used three times: to fill the database, to open the screen and to read the result back, so
    // all of them work on the same database.
    const DatabaseProfile redis = serverProfile(QStringLiteral("redis"), DatabaseEngine::redis,
                                                DatabaseServers::shared().redisPort());
    {
        std::unique_ptr<DatabaseSession> owner = runTask(DatabaseRuntimeService().connect(redis));
        // Empties the whole selected database. The page checks below count on exactly the 151 keys
        // made here, 150 strings and one list.
        runTask(owner->query("FLUSHDB"));
        for (int i = 0; i < 150; ++i)
            runTask(owner->query(QStringLiteral("SET ws:key:%1 v%1").arg(i)));
        runTask(owner->query("RPUSH ws:list a b c"));
        runTask(owner->close());
    }
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(redis);
    ASSERT_TRUE(screen->connected());
    browse(screen, "keys");
    // A page keeps every key its SCAN steps answered: COUNT 100 often gives a few more.
    const int firstPage = screen->status().section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_TRUE(firstPage >= 100 && firstPage < 110 && screen->status().contains(" rows")) << qPrintable(screen->status());
    EXPECT_FALSE(screen->tools().importButton()->isVisible()) << "no CSV import on Redis";
    EXPECT_EQ(tooltipText(screen->tools().addRowButton()), "Add Redis key");

    // The next page follows the scan cursor; back returns to the first.
    runTask(screen->runner().nextBrowsePage());
    EXPECT_EQ(screen->pageLabel()->text(), "Page 2");
    // The first page has at most 109 of the 151 keys, so the second cannot be empty.
    const int secondPage = screen->executions().last().result->rows.size();
    EXPECT_GT(secondPage, 0);
    runTask(screen->runner().previousBrowsePage());
    EXPECT_EQ(screen->pageLabel()->text(), "Page 1");

    // Every key on one page; the list edited in the key dialog is applied at once and the
    // page read again.
    DatabaseBrowseOptions options;
    // More than the 151 keys, so the list is sure to be on the page whatever order the scan
    // returns.
    options.pageSize = 1000;
    runTask(screen->runner().applyBrowseOptions(options));
    const DatabaseQueryResult &keys = *screen->executions().last().result;
    int listRow = -1;
    // SCAN promises no order, so the row of the list has to be searched for. Its number is then
    // used for the grid, which shows the rows in the order of the result.
    for (int row = 0; row < keys.rows.size(); ++row) {
        if (keys.rows.text(row, 0) == QLatin1String("ws:list"))
            listRow = row;
    }
    ASSERT_GE(listRow, 0);
    QTableView *grid = screen->resultsView()->grid();
    grid->setCurrentIndex(grid->model()->index(listRow, 0));
    emit grid->activated(grid->currentIndex());
    auto *dialog = shownDialog<RedisKeyDialog>(screen);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->keyEdit()->text(), "ws:list");
    // A list is edited as a JSON array, and the new one replaces all three old elements.
    dialog->valueEdit()->setPlainText("[\"x\", \"y\"]");
    // Applying leads to the fifth execution, which is waited for below: the first page, the next,
    // the previous, the large page and now the page read again.
    dialog->primaryButton()->click();
    EXPECT_EQ(dialog->errorText().value_or(QString()), "");
    // Once applied the page is read again, and its summary is the last status.
    ASSERT_TRUE(waitUntil([&] { return screen->executions().size() == 5 && !screen->running(); }))
        << qPrintable(screen->status());
    // A second connection reads the value, so the check does not rest on what the screen shows.
    std::unique_ptr<DatabaseSession> owner = runTask(DatabaseRuntimeService().connect(redis));
    const DatabaseQueryResult list = runTask(owner->query("LRANGE ws:list 0 -1"));
    // The elements arrive as one JSON text in a single cell. Spaces are removed so that only the
    // content counts and not its layout.
    EXPECT_EQ(QString(list.rows.text(0, 0)).remove(' '), "[\"x\",\"y\"]");
    runTask(owner->query("FLUSHDB"));
    runTask(owner->close());
}

TEST(WorkspaceTools, TheAssistantAsksWithTheScreensContextAndOpensSqlUnrun)
{
    // Declared before the fixture, which is given its address, and so still there until the screen
    // has been destroyed.
    ProviderStandIn openAi;
    // Gives every request the same answer: a sentence and then a fenced SQL block, so that the
    // panel has to separate the two.
    openAi.handler = [](const ProviderStandIn::Request &) {
        return ProviderStandIn::openAiReply("Try this:\n```sql\nSELECT count(*) FROM ws_ai;\n```");
    };
    ownerRuns("DROP TABLE IF EXISTS ws_ai");
    // Created before the screen connects, so that the table is in the tree and can reach the
    // schema outline.
    ownerRuns("CREATE TABLE ws_ai (id int)");
    WorkspaceFixture f(openAi.baseUrl());
    // Starts from the provider's blank settings; the key is checked again in the request's
    // authorization header.
    AiProviderConfig config = AiProviderConfig::blank(AiProviderType::openai);
    config.apiKey = QStringLiteral("sk-test-key");
    config.configured = true;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile(), config);
    ASSERT_TRUE(screen->connected());
    ASSERT_TRUE(screen->tools().ai()->shown());
    DatabaseAiPanel *panel = screen->tools().ai()->panel();
    ASSERT_TRUE(panel);
    // Typed before the question is sent, because the text in the editor is part of the context
    // that goes with it.
    screen->editor()->setPlainText("SELECT * FROM ws_ai");

    panel->questionEdit()->setPlainText("How many rows?");
    panel->send();
    // The two messages are the question and its answer, so the count also tells that the reply has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return panel->messages().size() == 2; }));
    ASSERT_EQ(openAi.requests.size(), 1);
    EXPECT_EQ(openAi.requests.first().headers.value("authorization"), "Bearer sk-test-key");
    const QJsonArray messages =
        QJsonDocument::fromJson(openAi.requests.first().body).object().value("messages").toArray();
    // The context travels in the first message of the request, ahead of the user's question.
    const QString system = messages.first().toObject().value("content").toString();
    EXPECT_TRUE(system.contains("The active engine is PostgreSQL")) << qPrintable(system);
    EXPECT_TRUE(system.contains("table: ws_ai")) << "the schema outline of the tree";
    EXPECT_TRUE(system.contains("Current editor SQL:\nSELECT * FROM ws_ai")) << qPrintable(system);

    // Open SQL: a new tab with the statement, nothing run.
    auto *open = panel->findChild<QPushButton *>("openSql");
    ASSERT_TRUE(open);
    const int tabs = screen->queryTabCount();
    open->click();
    EXPECT_EQ(screen->queryTabCount(), tabs + 1);
    EXPECT_EQ(screen->queryTabTitle(screen->activeQueryTab()), "AI Query");
    // Only the statement is taken over, without the sentence before it and without the fence.
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT count(*) FROM ws_ai;");
    // Still empty: neither asking nor opening the answer ran anything on the server.
    EXPECT_TRUE(screen->executions().isEmpty());
    EXPECT_EQ(screen->status(), "AI SQL opened for review");

    // Hiding the panel ends its conversation; shown again it starts empty.
    screen->tools().ai()->setShown(false);
    // The panel is gone and not just hidden, so the pointer taken earlier must not be used from
    // here on; the new panel is fetched again.
    EXPECT_EQ(screen->tools().ai()->panel(), nullptr);
    screen->tools().ai()->toggle()->click();
    ASSERT_TRUE(screen->tools().ai()->panel());
    EXPECT_TRUE(screen->tools().ai()->panel()->messages().isEmpty());
    ownerRuns("DROP TABLE ws_ai");
}

} // namespace
