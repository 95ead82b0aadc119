// Backup and restore with the engines' own tools, CSV import and query export, driven
// through the workspace commands with passed paths.
#include "engine_session.h"
#include "features/database_tools/commands/database_data_commands.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "passed_paths.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QWidget>

namespace {

// Runs backup, restore, export, import and row editing once for each of three engines, against a
// table with two known rows. The commands see the application only through the host's callbacks,
// which record what they are told and read switches such as _transaction, _readOnly, _refused and
// _selected at the moment of the call, so a test can change them after SetUp. File choices come
// from _files in place of a file dialog. Staged SQL is recorded and not executed; tests that need
// its effect run it themselves. TearDown destroys the commands before it closes the session they
// reach through the host.
class DataCommands : public testing::TestWithParam<EngineUnderTest> {
protected:
    void SetUp() override
    {
        _profile = serverProfile(engine(), _dir);
        _session = runTask(DatabaseRuntimeService().connect(_profile));
        // A table left by an interrupted run would make the CREATE below fail.
        dropTable();
        run(QStringLiteral("CREATE TABLE %1 (id INTEGER, name TEXT)").arg(table()));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'one'), (2, 'two')").arg(table()));
        DatabaseCommandHost host;
        host.window = &_window;
        host.profile = [this] { return _profile; };
        host.allows = [this](const QString &flag) { return !_refused.contains(flag); };
        host.session = [this] { return _session.get(); };
        host.setStatus = [this](const QString &status) { _statuses.append(status); };
        host.selectedSql = [this] { return _selected; };
        // Mimics a read-only share: a returned text is the reason for refusing, and nullopt lets
        // the statement through. DELETE is the one write it recognises.
        host.blockedReason = [this](const QString &sql) -> std::optional<QString> {
            if (_readOnly && sql.contains("DELETE", Qt::CaseInsensitive))
                return QStringLiteral("Write statements are not allowed on this shared database.");
            return std::nullopt;
        };
        host.statementRunning = [] { return false; };
        host.transactionOpen = [this] { return _transaction; };
        // Resetting the pointer after the close makes the session callback return null until the
        // reconnect. The captures live in the closure and not in the coroutine, so this callback
        // has to outlive the task it returns.
        host.closeSession = [this]() -> QCoro::Task<> {
            ++_closed;
            if (_session) {
                co_await _session->close();
                _session.reset();
            }
        };
        // Writing a status here means that a command must report its own outcome after
        // reconnecting; otherwise "Server version" would be the last status and hide it.
        host.reconnect = [this]() -> QCoro::Task<> {
            ++_reconnected;
            _session = co_await DatabaseRuntimeService().connect(_profile);
            // As the screen does: its status line shows the server once connected.
            _statuses.append(QStringLiteral("Server version"));
        };
        host.stageDataChange = [this](const DatabaseTableRef &, const QString &sql) { _staged.append(sql); };
        // The message is taken by value so that the coroutine owns its copy. The answer is yes
        // each time, and the text is kept for comparison.
        host.confirmRestore = [this](QString message) -> QCoro::Task<bool> {
            _confirmations.append(message);
            co_return true;
        };
        host.setRunning = [this](bool running) { _running.append(running); };
        host.reloadBrowsePage = [this]() -> QCoro::Task<> {
            ++_reloads;
            co_return;
        };
        // A fixed time makes suggested file names predictable; its 123 milliseconds do not appear
        // in them.
        host.clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123), Qt::LocalTime); };
        // Tests fill in _files after this point, and the commands still see those paths, so both
        // work on the same object.
        _commands = std::make_unique<DatabaseDataCommands>(host, _files);
    }
    void TearDown() override
    {
        _commands.reset();
        // The session is null if SetUp could not connect or a restore never reconnected, and
        // dropTable needs its dialect.
        if (_session) {
            dropTable();
            runTask(_session->close());
        }
    }

    DatabaseEngine engine() const { return GetParam().engine; }
    // Asks the open session's dialect for the name, so it must not be called while the session is
    // closed.
    QString table() const { return _session->dialect().qualifiedName(engineTableRef(engine(), "tools_backup")); }
    DatabaseQueryResult run(const QString &sql) { return runTask(_session->query(sql)); }
    // Errors are swallowed because this is cleanup on both sides of a test, and the outcome
    // belongs to the test itself.
    void dropTable()
    {
        try {
            run(QStringLiteral("DROP TABLE IF EXISTS ") + table());
        } catch (const std::exception &) {
        }
    }
    QList<QStringList> names() { return rowsOf(run(QStringLiteral("SELECT name FROM %1 ORDER BY id").arg(table()))); }

    // Members are destroyed in reverse order, so being first keeps the directory, and the SQLite
    // file in it, until the session is gone.
    QTemporaryDir _dir;
    QWidget _window;
    PassedPaths _files;
    DatabaseProfile _profile;
    std::unique_ptr<DatabaseSession> _session;
    std::unique_ptr<DatabaseDataCommands> _commands;
    QStringList _refused;
    QStringList _statuses;
    QStringList _staged;
    QStringList _confirmations;
    QString _selected;
    bool _transaction = false;
    bool _readOnly = false;
    QList<bool> _running;
    int _reloads = 0;
    int _closed = 0;
    int _reconnected = 0;
};

TEST_P(DataCommands, BackupThenRestoreBringsTheDataBack)
{
    const bool sqlite = engine() == DatabaseEngine::sqlite;
    const QString extension = DatabaseBackupService::extensionFor(engine());
    _files.save = _dir.filePath("backup." + extension);
    runTask(_commands->backupDatabase());
    // The record joins the dialog's title, the extension and the suggested name with colons.
    EXPECT_EQ(_files.asked, QStringList{"Database backup:" + extension + ":main-2026-03-05T14-07-09." + extension});
    ASSERT_EQ(_statuses.last(), "Backup saved to " + *_files.save) << qPrintable(_statuses.join('\n'));
    EXPECT_TRUE(QFile::exists(*_files.save));
    EXPECT_EQ(_closed, sqlite ? 1 : 0) << "only SQLite's file must be free while it is copied";
    EXPECT_EQ(_reconnected, sqlite ? 1 : 0);
    EXPECT_FALSE(_commands->backupBusy());

    // One row is deleted and the other changed, so the restore has to bring back a missing row and
    // also replace an existing one.
    run(QStringLiteral("DELETE FROM %1 WHERE id = 1").arg(table()));
    run(QStringLiteral("UPDATE %1 SET name = 'changed' WHERE id = 2").arg(table()));
    _files.open = _files.save;
    runTask(_commands->restoreDatabase());
    EXPECT_EQ(_confirmations, QStringList{"Restore \"main\" from backup." + extension +
                                          "? Existing objects and data may be replaced."});
    EXPECT_EQ(_statuses.last(), "Database restore completed") << "read after the reconnect: " << qPrintable(_statuses.join('\n'));
    // names() dereferences the session, which the restore may have closed along the way.
    ASSERT_TRUE(_session) << "the screen reconnected";
    EXPECT_EQ(names(), (QList<QStringList>{{"one"}, {"two"}}));
}

TEST_P(DataCommands, BackupAndRestoreWaitForTheOpenTransaction)
{
    _transaction = true;
    _files.save = _dir.filePath("b");
    _files.open = _dir.filePath("b");
    // Restoring replaces the data under the transaction, so it is refused on every engine, and
    // before a file is asked for.
    runTask(_commands->restoreDatabase());
    EXPECT_EQ(_statuses, QStringList{"Finish the active transaction first"});
    EXPECT_TRUE(_files.asked.isEmpty());
    // SQLite's backup needs the session closed, which would end the transaction, so it is refused
    // there. The other two engines save their backup and leave the session open.
    runTask(_commands->backupDatabase());
    EXPECT_EQ(_closed, 0) << "the session under the transaction stays";
    if (engine() == DatabaseEngine::sqlite)
        EXPECT_EQ(_statuses.last(), "Finish the active transaction first");
    else
        EXPECT_EQ(_statuses.last(), "Backup saved to " + _dir.filePath("b")) << "a tool's own connection disturbs nothing";

    // The transaction is still open, yet the answer is about permission, so permission is checked
    // first.
    _refused = {"allow_backup", "allow_restore"};
    runTask(_commands->backupDatabase());
    runTask(_commands->restoreDatabase());
    EXPECT_EQ(_statuses.mid(_statuses.size() - 2),
              (QStringList{"Database backup is not allowed.", "Database restore is not allowed."}));
}

TEST_P(DataCommands, ExportsWriteWholeFilesOrNone)
{
    const QString path = _dir.filePath("out.csv");
    _files.save = path;
    // The spaces around the statement stand for a loose selection and must not disturb the export.
    _selected = QStringLiteral("  SELECT id, name FROM %1 ORDER BY id  ").arg(table());
    runTask(_commands->exportQuery());
    EXPECT_EQ(_files.asked, QStringList{"CSV:csv:export-2026-03-05T14-07-09.csv"});
    // The whole list is compared, so any extra status between the start and the count would fail
    // the test.
    EXPECT_EQ(_statuses, (QStringList{"Exporting…", "Exported 2 rows"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("id,name\n1,one\n2,two\n"));
    file.close();

    const QString failing = _dir.filePath("failing.csv");
    _files.save = failing;
    _selected = QStringLiteral("SELECT missing_column FROM ") + table();
    runTask(_commands->exportQuery());
    EXPECT_TRUE(_statuses.last().startsWith("Export failed: ")) << qPrintable(_statuses.last());
    EXPECT_GT(_statuses.last().size(), QStringLiteral("Export failed: ").size()) << "the error's text follows";
    EXPECT_FALSE(QFile::exists(failing));
    // The pattern also catches names with something added after .csv, as a temporary file might
    // have.
    EXPECT_EQ(QDir(_dir.path()).entryList({"*.csv*"}, QDir::Files), QStringList{"out.csv"}) << "no temporary left";

    _readOnly = true;
    // With RETURNING this statement yields rows like a query but still deletes, so it has to pass
    // the write check before being exported.
    _selected = QStringLiteral("DELETE FROM %1 RETURNING id").arg(table());
    const int asked = int(_files.asked.size());
    runTask(_commands->exportQuery());
    EXPECT_EQ(_statuses.last(), "Write statements are not allowed on this shared database.");
    EXPECT_EQ(_files.asked.size(), asked) << "refused before a file is chosen";
    // Both rows are still there, so the refused statement never ran.
    EXPECT_EQ(names().size(), 2);
}

TEST_P(DataCommands, ImportsStageTheWholeFileForReview)
{
    const QString path = _dir.filePath("people.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Semicolons, CRLF line ends and a header in different letter case: the separator has to be
    // detected, and ID and Name matched to id and name. The second row has an empty name.
    file.write("ID;Name\r\n7;seven\r\n8;\r\n");
    file.close();
    _files.open = path;
    DatabaseQueryResult shown;
    shown.columns = {{"id", "integer"}, {"name", "text"}};
    // The task runs until it waits on its dialog, so it is kept here and finished after the dialog
    // has been answered.
    QCoro::Task<> import = _commands->importCsv(engineTableRef(engine(), "tools_backup"), shown);
    ImportCsvDialog *dialog = nullptr;
    // The dialog appears as a child of the host's window. The predicate stores the pointer it
    // finds, so the wait and the lookup are one step.
    ASSERT_TRUE(waitUntil([&] { return (dialog = _window.findChild<ImportCsvDialog *>()) != nullptr; }));
    dialog->stage();
    runTask(std::move(import));
    ASSERT_EQ(_staged.size(), 1);
    EXPECT_EQ(_statuses.last(), "2 rows staged for import");
    // The import is staged as one text that may hold several statements, so it is split by the
    // engine's rules and run one by one.
    for (const DatabaseStatement &statement : DatabaseQuerySelectionService().split(engine(), _staged.first()))
        run(statement.sql);
    EXPECT_EQ(names(), (QList<QStringList>{{"one"}, {"two"}, {"seven"}, {""}}));

    QFile big(_dir.filePath("big.csv"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize gives the file its size without writing data, one byte over the limit, which is the
    // smallest size that must be refused.
    ASSERT_TRUE(big.resize(DatabaseDataCommands::kCsvImportLimit + 1));
    big.close();
    _files.open = big.fileName();
    // Nobody answers a dialog here, so the refusal has to come before one opens; otherwise this
    // call would not return.
    runTask(_commands->importCsv(engineTableRef(engine(), "tools_backup"), shown));
    EXPECT_EQ(_statuses.last(), "CSV imports are limited to 50 MB.");
    EXPECT_EQ(_staged.size(), 1);
}

TEST_P(DataCommands, EditedRowsAreStagedForReviewNotRun)
{
    const DatabaseQueryResult shown = run(QStringLiteral("SELECT id, name FROM %1 ORDER BY id").arg(table()));
    const DatabaseTableRef ref = engineTableRef(engine(), "tools_backup");
    // Row numbers start at 0, so 1 is the row with id 2.
    QCoro::Task<> editing = _commands->editResultRow(ref, shown, 1);
    EditRowDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = _window.findChild<EditRowDialog *>()) != nullptr; }));
    // The entries follow the result's columns, so index 1 is the name.
    dialog->values()[1].edit->setText("TWO");
    dialog->stageUpdate();
    runTask(std::move(editing));
    ASSERT_EQ(_staged.size(), 1);
    // The table is unchanged until the staged statement is run explicitly below.
    EXPECT_EQ(names(), (QList<QStringList>{{"one"}, {"two"}})) << "nothing ran";
    run(_staged.first());
    EXPECT_EQ(names(), (QList<QStringList>{{"one"}, {"TWO"}}));

    _refused = {"allow_write"};
    runTask(_commands->editResultRow(ref, shown, 0));
    EXPECT_EQ(_statuses.last(), "Editing rows is not allowed.");
    // The blank lines at the end of the first statement shrink to a single empty line before the
    // appended one.
    EXPECT_EQ(DatabaseDataCommands::appendStatement("SELECT 1;\n\n  \n", "DELETE x;"), "SELECT 1;\n\nDELETE x;");
}

// Bytes the grid shows as text (a NUL, bytes that are no UTF-8) still find their row: by the
// key where the table has one, else as binary literals; a row that cannot be found says so.
TEST_P(DataCommands, RowsWithBinaryCellsAreEditedByTheirKey)
{
    const bool pg = engine() == DatabaseEngine::postgresql;
    const QString blob = pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // PostgreSQL builds bytes from hex with decode, while MariaDB and SQLite accept an X'..'
    // literal.
    const auto bytes = [&](const char *hex) {
        return pg ? QStringLiteral("decode('%1', 'hex')").arg(hex) : QStringLiteral("X'%1'").arg(hex);
    };
    // lower() is needed because MariaDB and SQLite return hex in capitals, while PostgreSQL's
    // encode gives small letters.
    const auto hexOf = [&](const QString &column) {
        return pg ? QStringLiteral("encode(%1, 'hex')").arg(column) : QStringLiteral("lower(hex(%1))").arg(column);
    };
    const DatabaseTableRef keyed = engineTableRef(engine(), "tools_bytes_keyed");
    const DatabaseTableRef loose = engineTableRef(engine(), "tools_bytes_loose");
    const QString keyedName = _session->dialect().qualifiedName(keyed);
    const QString looseName = _session->dialect().qualifiedName(loose);
    for (const QString &name : {keyedName, looseName})
        run("DROP TABLE IF EXISTS " + name);
    run(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, data %2, name TEXT)").arg(keyedName, blob));
    run(QStringLiteral("CREATE TABLE %1 (data %2, name TEXT)").arg(looseName, blob));
    for (const QString &name : {keyedName, looseName}) {
        // The table without a key has no id column, so its rows are inserted without that value.
        const QString id = name == keyedName ? QStringLiteral("1, ") : QString();
        const QString id2 = name == keyedName ? QStringLiteral("2, ") : QString();
        // 00ff41 contains ff, which never occurs in UTF-8, so its text form loses information.
        // 410042 is A, NUL, B: valid UTF-8, from which the exact bytes can be rebuilt.
        run(QStringLiteral("INSERT INTO %1 VALUES (%2%3, 'lossy'), (%4%5, 'nul')")
                .arg(name, id, bytes("00ff41"), id2, bytes("410042")));
    }

    // The dialog's refusal, if it refused.
    const auto edit = [&](const DatabaseTableRef &ref, int row, const QString &name) -> std::optional<QString> {
        // Descending order makes row 0 the "nul" row and row 1 the "lossy" row in both tables: id
        // 2 comes before id 1, and "nul" before "lossy".
        const QString order = ref == keyed ? QStringLiteral("id") : QStringLiteral("name");
        const DatabaseQueryResult shown =
            run(QStringLiteral("SELECT * FROM %1 ORDER BY %2 DESC").arg(_session->dialect().qualifiedName(ref), order));
        // Cleared so that the size checked afterwards counts this edit alone.
        _staged.clear();
        QCoro::Task<> editing = _commands->editResultRow(ref, shown, row);
        // The open one: the previous edit's dialog may still await its deletion.
        EditRowDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (EditRowDialog *open : _window.findChildren<EditRowDialog *>())
                dialog = open->isVisible() ? open : dialog;
            return dialog != nullptr;
        }));
        if (!dialog)
            return QStringLiteral("no dialog");
        // The name is the last column in both tables, with or without an id in front.
        dialog->values().last().edit->setText(name);
        dialog->stageUpdate();
        // Read before the task is finished, while the dialog is still there to ask.
        const std::optional<QString> refusal = dialog->errorText();
        // A refused dialog stays open, and the task would go on waiting for it.
        if (refusal)
            dialog->reject();
        runTask(std::move(editing));
        return refusal;
    };
    const auto rows = [&](const QString &name) {
        return rowsOf(run(QStringLiteral("SELECT %1, name FROM %2 ORDER BY name").arg(hexOf("data"), name)));
    };

    // The keyed table: both rows, the lossy one included, by their id.
    for (int row : {0, 1}) {
        EXPECT_EQ(edit(keyed, row, QStringLiteral("edited %1").arg(row)), std::nullopt);
        ASSERT_EQ(_staged.size(), 1);
        // Exactly one affected row shows that the condition found the intended row and did not
        // spread to the other.
        EXPECT_EQ(run(_staged.first()).affectedRows, 1u) << _staged.first().toStdString();
    }
    EXPECT_EQ(rows(keyedName), (QList<QStringList>{{"410042", "edited 0"}, {"00ff41", "edited 1"}}));

    // Without a key: the NUL row by its bytes; the lossy one cannot be found and says so.
    EXPECT_EQ(edit(loose, 0, QStringLiteral("nul edited")), std::nullopt);
    ASSERT_EQ(_staged.size(), 1);
    EXPECT_EQ(run(_staged.first()).affectedRows, 1u) << _staged.first().toStdString();
    EXPECT_EQ(edit(loose, 1, QStringLiteral("lossy edited")).value_or(QString()),
              "This row holds binary values that cannot be matched, and its table has no primary key: edit it with a "
              "statement of your own.");
    // A refusal must leave nothing staged, not even a statement that would match no row.
    EXPECT_TRUE(_staged.isEmpty());
    EXPECT_EQ(rows(looseName), (QList<QStringList>{{"00ff41", "lossy"}, {"410042", "nul edited"}}));
    for (const QString &name : {keyedName, looseName})
        run("DROP TABLE " + name);
}

// The lambda turns the engine's name into the test's suffix, which has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, DataCommands,
                         testing::Values(EngineUnderTest{"PostgreSQL", DatabaseEngine::postgresql},
                                         EngineUnderTest{"MariaDB", DatabaseEngine::mysql},
                                         EngineUnderTest{"SQLite", DatabaseEngine::sqlite}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DataCommandsRefusals, EnginesWithoutSafeLocalToolsSayWhich)
{
    PassedPaths files;
    QStringList statuses;
    DatabaseProfile profile;
    // The session, window and confirmation callbacks stay unset, so each refusal has to be given
    // without them.
    DatabaseCommandHost host;
    // The profile is captured by reference, so changing its engine in the loop reaches the
    // commands without rebuilding them.
    host.profile = [&] { return profile; };
    host.allows = [](const QString &) { return true; };
    host.setStatus = [&](const QString &status) { statuses.append(status); };
    host.statementRunning = [] { return false; };
    host.transactionOpen = [] { return false; };
    DatabaseDataCommands commands(host, files);
    for (DatabaseEngine engine : {DatabaseEngine::oracle, DatabaseEngine::sqlServer}) {
        profile.engine = engine;
        runTask(commands.backupDatabase());
        runTask(commands.restoreDatabase());
    }
    profile.engine = DatabaseEngine::redis;
    runTask(commands.restoreDatabase());
    EXPECT_EQ(statuses, (QStringList{"Safe local backup is not available for Oracle",
                                     "Safe local restore is not available for Oracle",
                                     "Safe local backup is not available for SQL Server",
                                     "Safe local restore is not available for SQL Server",
                                     "Safe local restore is not available for Redis"}));
    EXPECT_TRUE(files.asked.isEmpty());
    // The half second is dropped and not rounded up, and dashes replace the colons, which Windows
    // does not allow in file names.
    EXPECT_EQ(DatabaseDataCommands::backupFileName("main", QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 500)), "sql"),
              "main-2026-03-05T14-07-09.sql");
}

} // namespace
