// What the workspace dialogs stage is what happens on the real engines.
#include "dialog_driver.h"
#include "engine_session.h"
#include "features/database_services/csv/database_csv_service.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_tools/dialogs/column_builder_row.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "features/database_tools/dialogs/modify_table_dialog.h"
#include "features/database_tools/dialogs/object_dialog.h"
#include "features/database_tools/dialogs/security_dialog.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// Runs each test once per engine on a session of its own. The tests fill a dialog, take the
// statement it composed, run it, and then ask the engine what changed.
class StagedStatements : public testing::TestWithParam<EngineUnderTest> {
protected:
    void SetUp() override
    {
        _session = runTask(DatabaseRuntimeService().connect(serverProfile(engine(), _dir)));
        // The session has to be open first, since the dialect that quotes the names comes from it.
        // tools_child goes before tools_parent because a foreign key between them would block
        // dropping the parent. Clearing here as well as in TearDown covers tables left by a run
        // that was cut short.
        for (const QString &name : {QStringLiteral("tools_child"), QStringLiteral("tools_people"),
                                    QStringLiteral("tools_renamed"), QStringLiteral("tools_parent")})
            dropIfThere(QStringLiteral("DROP TABLE IF EXISTS ") + dialect().qualifiedName(ref(name)));
    }
    void TearDown() override
    {
        for (const QString &name : {QStringLiteral("tools_child"), QStringLiteral("tools_people"),
                                    QStringLiteral("tools_renamed"), QStringLiteral("tools_parent")})
            dropIfThere(QStringLiteral("DROP TABLE IF EXISTS ") + dialect().qualifiedName(ref(name)));
        runTask(_session->close());
    }

    DatabaseEngine engine() const { return GetParam().engine; }
    DatabaseDialectService dialect() const { return _session->dialect(); }
    DatabaseTableRef ref(const QString &name) const { return engineTableRef(engine(), name); }
    TableRefMaker refMaker() const
    {
        // The engine is copied into the lambda, so a dialog may keep it without depending on the
        // fixture.
        return [engine = engine()](const QString &name) { return engineTableRef(engine, name); };
    }
    DatabaseQueryResult run(const QString &sql) { return runTask(_session->query(sql, 0)); }
    // Splits by the engine's own rules and runs the statements in order. The first one that throws
    // ends the script, leaving the earlier ones applied.
    void runScript(const QString &script)
    {
        for (const DatabaseStatement &statement : DatabaseQuerySelectionService().split(engine(), script))
            run(statement.sql);
    }
    // Swallows the exception that run lets through, for drops whose target may not exist, such as
    // DROP USER without IF EXISTS.
    void dropIfThere(const QString &sql)
    {
        try {
            run(sql);
        } catch (const std::exception &) {
        }
    }
    DatabaseQueryResult people()
    {
        return run(QStringLiteral("SELECT a, b FROM ") + dialect().qualifiedName(ref("tools_people")));
    }
    // The rows in our own order: engines sort NULL and punctuation differently.
    QList<QStringList> sortedPeople()
    {
        // Compares the cells as text, with NULL already turned into "<null>". That puts it before
        // letters, since < sorts below them.
        QList<QStringList> rows = rowsOf(people());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // A table of two text columns, made through the create table dialog.
    void createPeople()
    {
        CreateTableDialog dialog(engine(), refMaker());
        typeInto(dialog.nameEdit(), "tools_people");
        // A new dialog already holds a column row; it is removed so that the table ends up with
        // just a and b.
        dialog.removeColumn(0);
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
            dialog.addColumn();
            typeInto(dialog.rows().back()->nameEdit(), name);
            choose(dialog.rows().back()->typeBox(), "TEXT");
        }
        dialog.finish(true);
        // On failure this returns from createPeople but not from the test, whose next statement
        // then fails on the missing table.
        ASSERT_TRUE(dialog.action()) << qPrintable(dialog.errorText().value_or(""));
        run(dialog.action()->statement);
    }

    // Declared before _session, so it is destroyed after it and the SQLite folder outlasts the
    // open connection.
    QTemporaryDir _dir;
    std::unique_ptr<DatabaseSession> _session;
};

TEST_P(StagedStatements, RowEditsChangeExactlyOneOfTwoIdenticalRows)
{
    createPeople();
    // MariaDB reads a backslash as an escape by default, so the one before the quote and the one
    // at the end could swallow a quote that was merely doubled. PostgreSQL and SQLite take it
    // literally, so doubling it there would change the stored text. The value has to come back
    // unchanged from all three.
    const QString hostile = QStringLiteral("x\\' OR 1=1; -- \"quoted\"\n\\");
    for (int copy = 0; copy < 2; ++copy) {
        DatabaseQueryResult shape;
        // An insert needs just the column names and types, so the result is made by hand without
        // rows and no row number is given.
        shape.columns = {{"a", "text"}, {"b", "text"}};
        EditRowDialog insert(dialect(), ref("tools_people"), shape, std::nullopt);
        insert.values()[0].use->setChecked(true);
        insert.values()[1].use->setChecked(true);
        insert.values()[0].edit->setText(hostile);
        insert.values()[1].null->setChecked(true);
        insert.stageInsert();
        ASSERT_TRUE(insert.statement()) << qPrintable(insert.errorText().value_or(""));
        run(*insert.statement());
    }
    EXPECT_EQ(sortedPeople(), (QList<QStringList>{{hostile, "<null>"}, {hostile, "<null>"}}));

    // Both rows hold the same values here, so a condition on a and b alone would match two. The
    // statement has to single out row 0 in some other way.
    EditRowDialog edit(dialect(), ref("tools_people"), people(), 0);
    edit.values()[1].null->setChecked(false);
    edit.values()[1].edit->setText("changed\\");
    edit.stageUpdate();
    ASSERT_TRUE(edit.statement()) << qPrintable(edit.errorText().value_or(""));
    run(*edit.statement());
    EXPECT_EQ(sortedPeople(), (QList<QStringList>{{hostile, "<null>"}, {hostile, "changed\\"}}));

    // Read again because the update may have changed the order of the rows; PostgreSQL, for one,
    // writes a new row version. The untouched row is the one whose b is still NULL: if row 0 is
    // not it, row 1 is.
    const DatabaseQueryResult shown = people();
    const int unchanged = shown.rows.isNull(0, 1) ? 0 : 1;
    EditRowDialog remove(dialect(), ref("tools_people"), shown, unchanged);
    remove.stageDelete();
    ASSERT_TRUE(remove.statement());
    run(*remove.statement());
    EXPECT_EQ(sortedPeople(), (QList<QStringList>{{hostile, "changed\\"}}));
}

TEST_P(StagedStatements, ACsvFileImportsWhole)
{
    createPeople();
    // Packs the awkward cases into two records: a byte order mark, a header A for the column a,
    // CRLF line ends, a line break inside quotes, doubled quotes, an empty field, and a backslash
    // before a quote.
    QString csv = QChar(0xFEFF) + QStringLiteral("A,b\r\n\"line\r\nbreak\",\"say \"\"hi\"\"\"\r\n,\\'x\r\n");
    // Adds r0000,0 up to r0998,998. With the two records above that makes 1001 rows; the padding
    // to four digits makes text order equal number order.
    for (int row = 0; row < 999; ++row)
        csv += QStringLiteral("r%1,%2\r\n").arg(row, 4, 10, QLatin1Char('0')).arg(row);
    const DatabaseCsvDocument document = DatabaseCsvService().parse(csv);
    ASSERT_EQ(document.rows.size(), 1001);
    ImportCsvDialog dialog("people.csv", dialect(), ref("tools_people"), document, {"a", "b"});
    EXPECT_EQ(dialog.mapping(), (QList<std::optional<QString>>{"a", "b"})) << "the BOM is not part of the header";
    dialog.setRowsPerStatement(500);
    // Turns the empty first field of the second record into NULL. Without it an empty text would
    // be stored and the first sorted row would not show "<null>".
    dialog.findChild<QCheckBox *>("emptyAsNull")->setChecked(true);
    dialog.stage();
    ASSERT_TRUE(dialog.sql()) << qPrintable(dialog.errorText().value_or(""));
    // 1001 rows at 500 per statement give 500, 500 and 1, so three statements. A splitter misled
    // by the quotes or backslashes in the data would count differently.
    EXPECT_EQ(DatabaseQuerySelectionService().split(engine(), *dialog.sql()).size(), 3);
    runScript(*dialog.sql());
    const QList<QStringList> rows = sortedPeople();
    ASSERT_EQ(rows.size(), 1001);
    // The NULL row sorts first, then line, then the numbered rows. The line break must still be
    // CRLF, as in the file.
    EXPECT_EQ(rows[0], (QStringList{"<null>", "\\'x"}));
    EXPECT_EQ(rows[1], (QStringList{"line\r\nbreak", "say \"hi\""}));
    EXPECT_EQ(rows[2], (QStringList{"r0000", "0"}));
    EXPECT_EQ(rows.last(), (QStringList{"r0998", "998"}));
}

TEST_P(StagedStatements, ModifyTableRunsEachOperationTheEngineOffers)
{
    // SQLite takes the shorter path below, without renames, foreign keys, truncate or drop table,
    // and uses INTEGER as its key type.
    const bool small = engine() == DatabaseEngine::sqlite;
    const QString type = small ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    run(QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(dialect().qualifiedName(ref("tools_parent")), type));
    run(QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, parent_id %2, note TEXT)")
            .arg(dialect().qualifiedName(ref("tools_child")), type));
    // One node serves all the dialogs and is never updated, so it also goes on listing note after
    // that column is dropped.
    const MetaDataNode node = MetaDataNode::parent(
        MetaType::table, "tools_child",
        {MetaDataNode::leaf(MetaType::column, "id", QStringLiteral("x")),
         MetaDataNode::leaf(MetaType::column, "parent_id", QStringLiteral("x")),
         MetaDataNode::leaf(MetaType::column, "note", QStringLiteral("x")),
         // As the tree shows it once the added column is read back.
         MetaDataNode::leaf(MetaType::column, "extra", QStringLiteral("x"))});
    // Opens a new dialog for each change and runs its statement at once, so each step works on the
    // table as the earlier ones left it. The order of the calls below therefore matters.
    auto apply = [&](TableChangeKind kind, const std::function<void(ModifyTableDialog &)> &fill,
                     const DatabaseTableRef &table) {
        ModifyTableDialog dialog(engine(), node, table);
        dialog.setOperation(kind);
        fill(dialog);
        dialog.finish(true);
        ASSERT_TRUE(dialog.action()) << int(kind) << " " << qPrintable(dialog.errorText().value_or(""));
        run(dialog.action()->statement);
    };
    auto text = [](const char *name, const QString &value) {
        // The pointer is captured, not the characters, so name has to be a string literal or
        // something else that outlives the filler.
        return [name, value](ModifyTableDialog &d) { typeInto(d.findChild<QLineEdit *>(name), value); };
    };
    auto column = [](const QString &value) {
        return [value](ModifyTableDialog &d) { choose(d.findChild<QComboBox *>("columnBox"), value); };
    };
    const DatabaseTableRef child = ref("tools_child");
    const QString childName = dialect().qualifiedName(child);

    apply(TableChangeKind::addColumn, text("nameText", "extra"), child);
    // Puts a row in before the later changes, so that dropping note has to keep data. Its
    // parent_id stays NULL, which lets the foreign key be added later without a matching parent.
    run(QStringLiteral("INSERT INTO %1 (id, extra) VALUES (1, NULL)").arg(childName));
    apply(TableChangeKind::createIndex,
          [&](ModifyTableDialog &d) {
              typeInto(d.findChild<QLineEdit *>("nameText"), "tools_ix");
              for (QPushButton *chip : d.findChildren<QPushButton *>("indexChip"))
                  if (chip->text() == "note")
                      chip->click();
          },
          child);
    // The index is on note and has to go before the column, because SQLite refuses to drop a
    // column that is indexed.
    apply(TableChangeKind::dropIndex, text("nameText", "tools_ix"), child);
    apply(TableChangeKind::dropColumn, column("note"), child);
    if (!small) {
        apply(TableChangeKind::renameColumn,
              [&](ModifyTableDialog &d) {
                  choose(d.findChild<QComboBox *>("columnBox"), "extra");
                  typeInto(d.findChild<QLineEdit *>("nameText"), "extra2");
              },
              child);
        apply(TableChangeKind::addForeignKey,
              [&](ModifyTableDialog &d) {
                  typeInto(d.findChild<QLineEdit *>("nameText"), "tools_fk");
                  choose(d.findChild<QComboBox *>("columnBox"), "parent_id");
                  typeInto(d.findChild<QLineEdit *>("referencedTable"), "tools_parent");
                  choose(d.findChild<QComboBox *>("onDelete"), "Cascade");
              },
              child);
        // tools_parent is empty, so 99 has no match and the insert has to fail.
        EXPECT_NE(failureOf(_session->query(QStringLiteral("INSERT INTO %1 (id, parent_id) VALUES (2, 99)").arg(childName))),
                  "no failure")
            << "the foreign key holds";
        apply(TableChangeKind::dropForeignKey, text("nameText", "tools_fk"), child);
        // The very insert that was refused before now passes, which shows that the key is really
        // gone. It also leaves two rows for truncate to remove.
        run(QStringLiteral("INSERT INTO %1 (id, parent_id) VALUES (2, 99)").arg(childName));
        apply(TableChangeKind::truncateTable, [](ModifyTableDialog &) {}, child);
        EXPECT_TRUE(rowsOf(run(QStringLiteral("SELECT id FROM ") + childName)).isEmpty());
        apply(TableChangeKind::renameTable, text("nameText", "tools_renamed"), child);
        // Uses the new name, since the table no longer answers to tools_child after the rename.
        apply(TableChangeKind::dropTable, [](ModifyTableDialog &) {}, ref("tools_renamed"));
        EXPECT_NE(failureOf(_session->query(QStringLiteral("SELECT 1 FROM ") + dialect().qualifiedName(ref("tools_renamed")))),
                  "no failure");
    } else {
        // The columns left are id, parent_id and extra: note is gone, extra was added, and the row
        // survived both changes.
        EXPECT_EQ(rowsOf(run(QStringLiteral("SELECT * FROM ") + childName)), (QList<QStringList>{{"1", "<null>", "<null>"}}));
    }
}

TEST_P(StagedStatements, ViewsAndTriggersAreCreatedAndDropped)
{
    createPeople();
    // A PostgreSQL trigger calls a function that has to exist when the trigger is created. Its
    // name must be the one the dialog's statement calls, or creating the trigger would fail.
    if (engine() == DatabaseEngine::postgresql)
        run("CREATE OR REPLACE FUNCTION public.tools_trg_function() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "NEW.b := 'set by trigger'; RETURN NEW; END; $$");
    auto create = [&](const QString &kind, const QString &name) {
        ObjectDialog dialog(ObjectDialog::Mode::create, engine(), refMaker());
        choose(dialog.findChild<QComboBox *>("objectType"), kind);
        typeInto(dialog.findChild<QLineEdit *>("objectName"), name);
        typeInto(dialog.findChild<QLineEdit *>("objectTable"), "tools_people");
        dialog.finish(true);
        ASSERT_TRUE(dialog.action()) << qPrintable(dialog.errorText().value_or(""));
        // The composed text goes through the splitter because it may hold more than one statement,
        // while the drop below is run as a single one.
        runScript(dialog.action()->statement);
    };
    auto drop = [&](const QString &kind, const QString &name) {
        ObjectDialog dialog(ObjectDialog::Mode::drop, engine(), refMaker());
        choose(dialog.findChild<QComboBox *>("objectType"), kind);
        typeInto(dialog.findChild<QLineEdit *>("objectName"), name);
        // Asked after the type is chosen. PostgreSQL, for example, names the table when it drops a
        // trigger, while dropping a view needs no table.
        if (dialog.needsTable())
            typeInto(dialog.findChild<QLineEdit *>("objectTable"), "tools_people");
        dialog.finish(true);
        ASSERT_TRUE(dialog.action()) << qPrintable(dialog.errorText().value_or(""));
        run(dialog.action()->statement);
    };
    const QString people = dialect().qualifiedName(ref("tools_people"));
    create("View", "tools_view");
    // Inserted after the view was made, so finding it there shows that the view reads the table.
    run(QStringLiteral("INSERT INTO %1 (a, b) VALUES ('v', 'w')").arg(people));
    EXPECT_EQ(rowsOf(run(QStringLiteral("SELECT a FROM ") + dialect().qualifiedName(ref("tools_view")))),
              (QList<QStringList>{{"v"}}));
    drop("View", "tools_view");
    EXPECT_NE(failureOf(_session->query(QStringLiteral("SELECT a FROM ") + dialect().qualifiedName(ref("tools_view")))),
              "no failure");

    create("Trigger", "tools_trg");
    // On MariaDB and SQLite this just has to succeed with the trigger in place; on PostgreSQL the
    // stored b is checked as well, where x has to be replaced.
    run(QStringLiteral("INSERT INTO %1 (a, b) VALUES ('t', 'x')").arg(people));
    if (engine() == DatabaseEngine::postgresql) {
        EXPECT_EQ(rowsOf(run(QStringLiteral("SELECT b FROM %1 WHERE a = 't'").arg(people))),
                  (QList<QStringList>{{"set by trigger"}}));
    }
    drop("Trigger", "tools_trg");
    run(QStringLiteral("INSERT INTO %1 (a, b) VALUES ('u', 'x')").arg(people));
    // With the trigger gone, x stays as it was written.
    EXPECT_EQ(rowsOf(run(QStringLiteral("SELECT b FROM %1 WHERE a = 'u'").arg(people))), (QList<QStringList>{{"x"}}));
    // Comes after the trigger is dropped, since PostgreSQL refuses to drop a function that a
    // trigger still uses.
    if (engine() == DatabaseEngine::postgresql)
        run("DROP FUNCTION public.tools_trg_function()");
}

TEST_P(StagedStatements, GrantsAndRevokesComposedInTheDialogHold)
{
    if (engine() == DatabaseEngine::sqlite)
        GTEST_SKIP() << "SQLite has no users";
    createPeople();
    const bool mysql = engine() == DatabaseEngine::mysql;
    // Removes an account left by an interrupted run. SetUp has already dropped the tables, so no
    // old table privilege stands in the way, which PostgreSQL would otherwise refuse.
    dropIfThere(mysql ? QStringLiteral("DROP USER 'tools_reader'@'%'") : QStringLiteral("DROP ROLE tools_reader"));
    run(mysql ? QStringLiteral("CREATE USER 'tools_reader'@'%'") : QStringLiteral("CREATE ROLE tools_reader"));
    // MariaDB answers with its grants as lines of text, PostgreSQL with true or false cast to
    // text, so the checks below differ by engine.
    const QString check = mysql ? QStringLiteral("SHOW GRANTS FOR 'tools_reader'@'%'")
                                : QStringLiteral("SELECT has_table_privilege('tools_reader', 'public.tools_people', "
                                                 "'SELECT')::text");
    auto granted = [&] {
        QStringList cells;
        for (const QStringList &row : rowsOf(run(check)))
            cells += row;
        return cells.join(' ');
    };
    auto change = [&](const QString &action) {
        // No privilege is picked, so the dialog's own preset is what gets granted; the checks
        // expect it to be SELECT.
        SecurityDialog dialog(engine(), refMaker(), _session->security());
        choose(dialog.findChild<QComboBox *>("action"), action);
        typeInto(dialog.findChild<QLineEdit *>("principal"), "tools_reader");
        typeInto(dialog.findChild<QLineEdit *>("target"), "tools_people");
        dialog.finish(true);
        ASSERT_TRUE(dialog.action()) << qPrintable(dialog.errorText().value_or(""));
        run(dialog.action()->statement);
    };
    change("Grant");
    // SHOW GRANTS also returns a line for the account itself, so MariaDB is searched for the
    // table's grant instead of being compared whole.
    EXPECT_TRUE(mysql ? granted().contains("GRANT SELECT ON `tarvex_test`.`tools_people`") : granted() == "true")
        << qPrintable(granted());
    change("Revoke");
    // On MariaDB the table may not appear in any grant line at all, so a different privilege left
    // behind would fail as well.
    EXPECT_TRUE(mysql ? !granted().contains("tools_people") : granted() == "false") << qPrintable(granted());
    // Works on PostgreSQL because the revoke has taken the role's last privilege on the table; a
    // role that still holds one cannot be dropped.
    run(mysql ? QStringLiteral("DROP USER 'tools_reader'@'%'") : QStringLiteral("DROP ROLE tools_reader"));
}

// The name becomes the suffix of each test's name, so it has to be unique and made of letters,
// digits or underscores. The mysql engine is exercised on a MariaDB server.
INSTANTIATE_TEST_SUITE_P(Engines, StagedStatements,
                         testing::Values(EngineUnderTest{"PostgreSQL", DatabaseEngine::postgresql},
                                         EngineUnderTest{"MariaDB", DatabaseEngine::mysql},
                                         EngineUnderTest{"SQLite", DatabaseEngine::sqlite}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
