/*
 * Checks how schema commands form table references, when they refuse to start, and what a finished
 * dialog leads to. SchemaWorld supplies the profile, the permissions and the session, and logs
 * statuses, opened tabs and runs. A command that shows a dialog is a coroutine that waits for it,
 * so a test starts the command, finds the dialog under the window, presses a button and only then
 * runs the task to its end. The generated SQL reaches the outside as a new tab, and running it is
 * a separate callback.
 */
#include "features/database_tools/commands/database_schema_commands.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/object_dialog.h"
#include "test_loop.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The callbacks capture this, so the object must stay in place. The commands are declared last and
// so are destroyed before the window and the logs they refer to.
struct SchemaWorld {
    QWidget window;
    DatabaseProfile profile;
    // Permission flags that are answered with no. An empty list allows everything.
    QStringList refused;
    QStringList statuses;
    QList<std::pair<QString, QString>> tabs;
    int runs = 0;
    // The session callback returns null throughout, so a command that needs a connection gets no
    // further than that point. The run callback just counts and finishes at once.
    DatabaseSchemaCommands commands{{&window, [this] { return profile; },
                                     [this](const QString &flag) { return !refused.contains(flag); },
                                     [] { return static_cast<DatabaseSession *>(nullptr); },
                                     [this](const QString &status) { statuses.append(status); },
                                     [this](const QString &title, const QString &sql) { tabs.append({title, sql}); },
                                     [this]() -> QCoro::Task<> {
                                         ++runs;
                                         co_return;
                                     }}};
};

TEST(SchemaCommands, NamesBecomeReferencesOfTheProfile)
{
    // One profile serves all cases, with a database and a user name set, so an engine that has no
    // use for one of them must leave it out.
    DatabaseProfile profile;
    profile.parameters = {{"database", "shop"}};
    profile.username = "SCOTT";
    // The expected reference lists name, database and schema. PostgreSQL takes the first active
    // schema, "sales" out of "sales" and "x", and falls back to "public" when there is none.
    // Oracle uses the user name as schema and no database, MySQL ignores the active schemas, and
    // SQLite and Redis keep the bare name.
    const QList<std::tuple<DatabaseEngine, QStringList, DatabaseTableRef>> cases = {
        {DatabaseEngine::postgresql, {}, {"t", "shop", "public"}},
        {DatabaseEngine::postgresql, {"sales", "x"}, {"t", "shop", "sales"}},
        {DatabaseEngine::sqlServer, {}, {"t", "shop", "dbo"}},
        {DatabaseEngine::oracle, {}, {"t", std::nullopt, "SCOTT"}},
        {DatabaseEngine::mysql, {"ignored"}, {"t", "shop", std::nullopt}},
        {DatabaseEngine::mongodb, {}, {"t", "shop", std::nullopt}},
        {DatabaseEngine::sqlite, {}, {"t"}},
        {DatabaseEngine::redis, {}, {"t"}},
    };
    for (const auto &[engine, schemas, expected] : cases) {
        profile.engine = engine;
        profile.activeSchemas = schemas;
        EXPECT_EQ(databaseTableRef(profile, "t"), expected) << qPrintable(database_engine::label(engine));
    }
    // The active schemas are still empty from the last case, so "public" applies again. A missing
    // database parameter must give an empty optional, not an empty string.
    profile.engine = DatabaseEngine::postgresql;
    profile.parameters.clear();
    EXPECT_EQ(databaseTableRef(profile, "t"), (DatabaseTableRef{"t", std::nullopt, "public"}));
}

TEST(SchemaCommands, RefusalsAndUnavailableEnginesOpenNoDialog)
{
    SchemaWorld w;
    // These two flags are enough to stop all four commands, each with its own message.
    w.refused = {"allow_ddl", "allow_security"};
    runTask(w.commands.showCreateTable());
    runTask(w.commands.showCreateObject());
    runTask(w.commands.showDropObject());
    runTask(w.commands.showSecurity());
    EXPECT_EQ(w.statuses, (QStringList{"Creating tables is not allowed.", "Creating database objects is not allowed.",
                                       "Dropping database objects is not allowed.",
                                       "Users and permissions access is not allowed."}));
    w.refused.clear();
    w.statuses.clear();
    // Now everything is allowed, so it is the engine that decides. Four commands give three
    // messages, because the last one adds none while there is no session.
    w.profile.engine = DatabaseEngine::redis;
    runTask(w.commands.showCreateTable());
    runTask(w.commands.showCreateObject());
    runTask(w.commands.showDropObject());
    runTask(w.commands.showSecurity());
    EXPECT_EQ(w.statuses, (QStringList{"Redis does not use tables", "No database objects are available for Redis",
                                       "No removable database objects are available"}))
        << "users and permissions needs a session first";
    // Checked once at the end, for the refused round and the Redis round together.
    EXPECT_TRUE(w.window.findChildren<QDialog *>().isEmpty());
    EXPECT_TRUE(w.tabs.isEmpty());
}

TEST(SchemaCommands, OpenSqlOpensATabAndThePrimaryButtonAlsoRunsIt)
{
    SchemaWorld w;
    w.profile.engine = DatabaseEngine::sqlite;
    // The task is held in a variable because it waits for the dialog. Running it to its end here
    // would block before a button could be pressed.
    QCoro::Task<> creating = w.commands.showCreateTable();
    CreateTableDialog *create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = w.window.findChild<CreateTableDialog *>()) != nullptr; }));
    // A name is enough to complete the form, since the dialog begins with an id column.
    QTest::keyClicks(create->nameEdit(), "t");
    create->findChild<QPushButton *>("openSql")->click();
    runTask(std::move(creating));
    ASSERT_EQ(w.tabs.size(), 1);
    EXPECT_EQ(w.tabs.first().first, "Create table");
    EXPECT_EQ(w.tabs.first().second, "CREATE TABLE \"t\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT\n);");
    // Opening the SQL must not run it, in contrast to the primary button below.
    EXPECT_EQ(w.runs, 0);

    QCoro::Task<> dropping = w.commands.showDropObject();
    ObjectDialog *drop = nullptr;
    // Looks for a visible dialog, because a closed one can still be a child of the window.
    ASSERT_TRUE(waitUntil([&] {
        for (ObjectDialog *dialog : w.window.findChildren<ObjectDialog *>())
            if (dialog->isVisible())
                drop = dialog;
        return drop != nullptr;
    }));
    // The object type stays at its default, so a name is enough for the drop to go through.
    QTest::keyClicks(drop->findChild<QLineEdit *>("objectName"), "v");
    drop->findChild<QPushButton *>("primaryButton")->click();
    runTask(std::move(dropping));
    ASSERT_EQ(w.tabs.size(), 2);
    EXPECT_EQ(w.tabs.last().first, "Drop database object");
    EXPECT_EQ(w.runs, 1) << "the run command (with its confirmation) runs it, not the dialog";

    QCoro::Task<> cancelled = w.commands.showCreateObject();
    ObjectDialog *create2 = nullptr;
    // The visibility test matters here: the drop dialog has the same class and may still exist,
    // hidden.
    ASSERT_TRUE(waitUntil([&] {
        for (ObjectDialog *dialog : w.window.findChildren<ObjectDialog *>())
            if (dialog->isVisible())
                create2 = dialog;
        return create2 != nullptr;
    }));
    create2->reject();
    runTask(std::move(cancelled));
    // Cancelling lets the command finish normally but adds no third tab.
    EXPECT_EQ(w.tabs.size(), 2);
}

} // namespace
