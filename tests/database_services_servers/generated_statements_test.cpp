// The dialect's statements run on real engines: what they say is what happens.
#include "database_test.h"
#include "features/database_services/csv/database_csv_service.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_services/selection/database_query_selection_service.h"

#include <QTemporaryDir>

namespace {

// Runs the SQL that DatabaseDialectService builds against PostgreSQL, MariaDB and SQLite and
// checks the rows, column names and affected counts that come back. For the parameterised tests
// the fixture opens the connection, picks the table name and clears leftovers; each body then
// creates the table in its own shape and TearDown drops it. Two further tests concern MariaDB
// alone and open their own connection: one finds rows without a key by their values, the other
// quotes text in a session with NO_BACKSLASH_ESCAPES.
struct EngineUnderTest {
    const char *name;
    DatabaseEngine engine;
};

class GeneratedStatements : public testing::TestWithParam<EngineUnderTest> {
protected:
    void SetUp() override
    {
        switch (GetParam().engine) {
        case DatabaseEngine::postgresql:
            _db = openWrapper(pgValue(), DatabaseType::pg);
            break;
        case DatabaseEngine::mysql:
            _db = openWrapper(mariadbValue(), DatabaseType::mysql);
            break;
        // SQLite needs no server: the file lies in the fixture's temporary directory, which is new
        // for each test.
        default: {
            ConnectValue value;
            value.target = DbFileTarget{_dir.filePath(QStringLiteral("test.db"))};
            _db = openWrapper(value, DatabaseType::sqlite);
        }
        }
        // The name holds a space, a double quote and a backtick, so the quote character of each
        // engine occurs inside the identifier and has to be escaped before any statement can
        // parse.
        _table = {QStringLiteral("gen \"odd` table"), std::nullopt, std::nullopt};
        if (GetParam().engine == DatabaseEngine::mysql)
            _table.database = DatabaseServers::kDatabase;
        // A run that stopped early may have left the table on the server, and creating it again
        // would fail. The replacement relies on the dialect writing DROP TABLE in upper case and
        // on the table name not containing those words.
        run(*_db, dialect().dropTableSql(_table).replace(QStringLiteral("DROP TABLE"), QStringLiteral("DROP TABLE IF EXISTS")));
    }
    void TearDown() override
    {
        // This drop has no IF EXISTS, so a test body must create the table and leave it in place.
        run(*_db, dialect().dropTableSql(_table));
        runTask(_db->close());
    }

    DatabaseDialectService dialect() const { return DatabaseDialectService(GetParam().engine); }
    // Reads one column as text. The name is quoted here, but order goes in as raw SQL: the default
    // 1 sorts by the selected column, and a caller that passes a column name must quote it first.
    QStringList column(const QString &name, const QString &order = QStringLiteral("1"))
    {
        QStringList out;
        // The three values are filled in by a single arg call, so a percent sign inside a quoted
        // name is not taken for a placeholder.
        const BaseQueryResult result = run(*_db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                                     .arg(dialect().quoteIdentifier(name), dialect().qualifiedName(_table),
                                                          order));
        for (const QueryResultRow &row : result.rows)
            out.append(cellTexts(row).first());
        return out;
    }

    // Declared before _db and so destroyed after it: the directory with the SQLite file outlives
    // the connection wrapper.
    QTemporaryDir _dir;
    std::unique_ptr<ConnectionWrapper> _db;
    DatabaseTableRef _table;
};

// Without a key, a condition on the values alone would hit all three equal rows. The update and
// the delete must each take just one of them.
TEST_P(GeneratedStatements, RowChangesTouchExactlyOneOfDuplicateRows)
{
    const DatabaseDialectService d = dialect();
    const QString textType = GetParam().engine == DatabaseEngine::mysql ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT");
    run(*_db, d.createTableSql({_table, {{"a", textType}, {"b", textType}}}));
    // The quote and the backslash test the escaping of literals, as MariaDB reads a backslash as
    // an escape by default. The null tests the condition, since b = NULL matches no row.
    const DatabaseRowValues duplicate{{"a", "x'y\\z"}, {"b", std::nullopt}};
    run(*_db, d.insertRowsSql(_table, {duplicate, duplicate, duplicate, {{"a", "other"}, {"b", "1"}}}));

    // Of the three rows with a null b, one becomes "changed" here and the next statement deletes
    // another, which leaves one null beside "changed" and "1".
    EXPECT_EQ(run(*_db, d.updateRowSql(_table, {duplicate, {{"b", "changed"}}})).affectedRows, 1u);
    EXPECT_EQ(run(*_db, d.deleteRowSql(_table, duplicate)).affectedRows, 1u);
    QStringList b = column("b", d.quoteIdentifier("b"));
    // Engines differ in where they put nulls and how they collate, so the list is sorted again by
    // character code: "1", "<null>", "changed".
    b.sort();
    EXPECT_EQ(b, QStringList({"1", "<null>", "changed"}));
    // The two rows left with this text are the updated one and the untouched duplicate.
    EXPECT_EQ(column("a").count(QStringLiteral("x'y\\z")), 2);
}

TEST_P(GeneratedStatements, DdlCreatesWhatItSays)
{
    const DatabaseDialectService d = dialect();
    const bool sqlite = GetParam().engine == DatabaseEngine::sqlite;
    // SQLite generates key values only for a column declared exactly INTEGER as primary key. The
    // title is a VARCHAR because MariaDB cannot index a TEXT column without a prefix length, and a
    // unique index follows below.
    const QList<DatabaseColumnDefinition> columns = {
        {"id", sqlite ? "INTEGER" : "BIGINT", false, true, true},
        {"title", sqlite ? "TEXT" : "VARCHAR(255)", true, false, false},
    };
    run(*_db, d.createTableSql({_table, columns}));
    run(*_db, d.addColumnSql(_table, {"extra col", sqlite ? "TEXT" : "VARCHAR(255)", true, false, false}));
    // The order matters from here on: the index and the inserts use the new name, so they also
    // prove that the rename took effect.
    run(*_db, d.renameColumnSql(_table, "title", "heading"));
    run(*_db, d.createIndexSql(_table, {"ix heading", {"heading"}, true}));
    run(*_db, d.insertRowSql(_table, {{"heading", "h"}, {"extra col", "e"}}));
    EXPECT_EQ(column("id"), QStringList({"1"})); // the key was generated
    EXPECT_EQ(column("heading"), QStringList({"h"}));
    // The unique index refuses a second "h".
    EXPECT_NE(failureOf(_db->query(d.insertRowSql(_table, {{"heading", "h"}}))), QStringLiteral("no failure"));
    // The index listing is expected as the first inspection query, so reordering that list in the
    // dialect breaks this check.
    const QList<DatabaseInspectionQuery> inspection = d.inspectionQueries(_table);
    const BaseQueryResult indexes = run(*_db, inspection.first().sql);
    QStringList texts;
    for (const QueryResultRow &row : indexes.rows)
        texts += cellTexts(row);
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("ix heading"))) << qPrintable(texts.join(' '));
    run(*_db, d.dropIndexSql(_table, "ix heading"));
    // The same insert failed while the unique index existed; that it runs now shows the index is
    // gone.
    run(*_db, d.insertRowSql(_table, {{"heading", "h"}}));
    run(*_db, d.dropColumnSql(_table, "extra col"));
    EXPECT_EQ(columnNames(run(*_db, QStringLiteral("SELECT * FROM ") + d.qualifiedName(_table))),
              QStringList({"id", "heading"}));
    run(*_db, d.truncateTableSql(_table));
    EXPECT_TRUE(column("id").isEmpty());
}

TEST_P(GeneratedStatements, FiltersMatchLiterallyAndCsvCellsArriveUnchanged)
{
    const DatabaseDialectService d = dialect();
    const QString textType = GetParam().engine == DatabaseEngine::mysql ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT");
    run(*_db, d.createTableSql({_table, {{"v", textType}, {"n", textType}}}));
    // The first cell is quoted in the CSV and ends in a blank that must survive. It would break
    // out of a badly escaped literal, and its two dashes would start a comment. The last row has
    // an empty v, which is expected to arrive as null.
    const QString csv = QStringLiteral("v,n\n\"\\' OR 1=1 -- \",1\n50%_off,2\n50xxoff,3\na\\b,4\n,5\n");
    const DatabaseCsvDocument document = DatabaseCsvService().parse(csv);
    // The leading 2 is the number of rows in a batch: five data rows give batches of 2, 2 and 1,
    // the three statements asserted below.
    const QString script = DatabaseCsvService().buildImportSql(d, document, {2, {{0, "v"}, {1, "n"}}, true, _table});
    // The script is cut by the engine's own rules, so the quote, backslash and dashes inside the
    // first cell must not shift a statement boundary.
    const QList<DatabaseStatement> batches = DatabaseQuerySelectionService().split(GetParam().engine, script);
    ASSERT_EQ(batches.size(), 3);
    for (const DatabaseStatement &batch : batches)
        run(*_db, batch.sql);
    EXPECT_EQ(column("v", d.quoteIdentifier("n")),
              QStringList({"\\' OR 1=1 -- ", "50%_off", "50xxoff", "a\\b", "<null>"}));
    // Returns the v cells of the filtered page; v is the table's first column, so it is the first
    // cell of each row.
    auto matching = [&](DatabaseFilterOperator op, const QString &value) {
        const BaseQueryResult result =
            run(*_db, d.browsePageSql(_table, false, DatabaseBrowseFilter{"v", op, value}, 100, 0, QStringLiteral("n")));
        QStringList out;
        for (const QueryResultRow &row : result.rows)
            out.append(cellTexts(row).first());
        return out;
    };
    // As unescaped LIKE wildcards, these two characters would match any value of at least one
    // character, hence four rows instead of one.
    EXPECT_EQ(matching(DatabaseFilterOperator::contains, "%_"), QStringList({"50%_off"}));
    // An unescaped backslash would escape the wildcard placed after it, and the pattern would look
    // for a literal "a%".
    EXPECT_EQ(matching(DatabaseFilterOperator::startsWith, "a\\"), QStringList({"a\\b"}));
    EXPECT_EQ(matching(DatabaseFilterOperator::equals, "\\' OR 1=1 -- "), QStringList({"\\' OR 1=1 -- "}));
}

// A MariaDB row without a key is matched by every value as it was read, whatever its type:
// the change reaches that row and no other.
TEST(GeneratedMariaDbStatements, ARowWithoutAKeyIsFoundByTheValuesItWasReadWith)
{
    auto db = openWrapper(mariadbValue(), DatabaseType::mysql);
    const DatabaseDialectService d(DatabaseEngine::mysql);
    const DatabaseTableRef table{QStringLiteral("keyless kinds"), DatabaseServers::kDatabase, std::nullopt};
    run(*db, QStringLiteral("DROP TABLE IF EXISTS ") + d.qualifiedName(table));
    // There is no key, and note has to stay the last column because the loop below replaces the
    // last value of each row.
    run(*db, QStringLiteral("CREATE TABLE ") + d.qualifiedName(table) +
                 " (row_id INT, f FLOAT, d DOUBLE, d2 DOUBLE(10,2), dec1 DECIMAL(20,6), dt3 DATETIME(3), ts TIMESTAMP NULL, "
                 "tm TIME(2), b BIT(10), e ENUM('x','y'), s SET('a','b'), j JSON, bl BLOB, bin BINARY(4), "
                 "ub BIGINT UNSIGNED, z INT(5) ZEROFILL, y YEAR, note VARCHAR(10))");
    // The values are chosen to be hard to match again. 0.1e0 + 0.2e0 is stored as
    // 0.30000000000000004, the FLOAT values are rounded to single precision, the TIME values touch
    // the type's limits, the unsigned numbers exceed a signed 64-bit integer, and some binary
    // values hold zero bytes. Row 4 is NULL almost throughout.
    run(*db, QStringLiteral("INSERT INTO ") + d.qualifiedName(table) +
                 " VALUES (1, 0.1234567, 0.1e0 + 0.2e0, 12.345, -0.000001, '2024-03-05 07:08:09.120', '2024-01-01 00:00:00', "
                 "'-838:59:59.99', b'1000000001', 'y', 'a,b', '{\"a\": [1.5, null]}', x'00414243', x'0041', "
                 "18446744073709551615, 42, 0, 'old'), "
                 "(2, 3.4e38, 1e15, -0.5, 123456789012.5, '1000-01-01 00:00:00.001', NULL, '00:00:00', b'0', 'x', '', "
                 "'[]', '', x'00000000', 18446744073709551614, 0, 2024, 'old'), "
                 "(3, 123456789, -1.5e-300, 0, 0, '9999-12-31 23:59:59.999', '2038-01-19 03:14:07', '838:59:59', b'1111111111', "
                 "NULL, 'b', NULL, NULL, NULL, 0, NULL, 1901, 'old'), "
                 "(4, -1e-40, 0.00000015, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'old')");
    const BaseQueryResult read = run(*db, QStringLiteral("SELECT * FROM ") + d.qualifiedName(table) + " ORDER BY row_id");
    ASSERT_EQ(read.rows.size(), 4);
    QStringList binary;
    QStringList numbers;
    // The column types the driver reports decide which names go to the dialect as binary and which
    // as numbers.
    for (const BaseQueryColumn &column : read.columns) {
        if (column.dataType == DataType::blob)
            binary.append(column.name);
        if (column.dataType == DataType::number)
            numbers.append(column.name);
    }
    // One column of each group is checked, because empty lists would leave the statements below
    // without the type information they are meant to use.
    EXPECT_TRUE(numbers.contains(QStringLiteral("f")) && binary.contains(QStringLiteral("bin")));
    QList<DatabaseRowValues> changedRows;
    for (int row = 0; row < read.rows.size(); ++row) {
        DatabaseRowValues original;
        for (int c = 0; c < read.columns.size(); ++c)
            original.append({read.columns.at(c).name, read.rows.at(row).values.at(c).asString()});
        const QString changed = QStringLiteral("new %1").arg(row + 1);
        // The old note is the same in all four rows, so the remaining values must tell them apart.
        // A count of 0 means some value did not match as it was read.
        EXPECT_EQ(run(*db, d.updateRowSql(table, {original, {{"note", changed}}, binary, numbers})).affectedRows, 1u)
            << "row " << row + 1;
        // Keeps the remembered row in step with the table, as the delete below compares note as
        // well.
        original.last().second = changed;
        changedRows.append(original);
    }
    QStringList notes;
    for (const QueryResultRow &row : run(*db, QStringLiteral("SELECT note FROM ") + d.qualifiedName(table) + " ORDER BY row_id").rows)
        notes += cellTexts(row);
    EXPECT_EQ(notes, QStringList({"new 1", "new 2", "new 3", "new 4"}));
    for (const DatabaseRowValues &row : changedRows)
        EXPECT_EQ(run(*db, d.deleteRowSql(table, row, binary, numbers)).affectedRows, 1u) << row.first().second->toStdString();
    run(*db, QStringLiteral("DROP TABLE ") + d.qualifiedName(table));
    runTask(db->close());
}

// The last argument supplies the suffix of each test name, which googletest allows to hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, GeneratedStatements,
                         testing::Values(EngineUnderTest{"PostgreSQL", DatabaseEngine::postgresql},
                                         EngineUnderTest{"MariaDB", DatabaseEngine::mysql},
                                         EngineUnderTest{"SQLite", DatabaseEngine::sqlite}),
                         [](const testing::TestParamInfo<EngineUnderTest> &info) { return info.param.name; });

TEST(GeneratedStatementsMariadb, SessionWithoutBackslashEscapesKeepsBackslashes)
{
    auto db = openWrapper(mariadbValue(), DatabaseType::mysql);
    // Appends to the modes already set instead of replacing them, and affects this connection
    // only.
    run(*db, QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
    // The false tells the dialect that a backslash is an ordinary character here; it has to agree
    // with the session's sql_mode.
    const DatabaseDialectService d(DatabaseEngine::mysql, false);
    // In this mode the server reads 'a\\b' with both backslashes. In the pattern a\\% the ESCAPE
    // character turns the pair into one literal backslash and the wildcard takes the remaining \b,
    // so m is 1.
    const BaseQueryResult result = run(*db, QStringLiteral("SELECT ") + d.sqlString(QStringLiteral("a\\'b")) +
                                                QStringLiteral(" AS v, 'a\\\\b' LIKE ") +
                                                d.sqlString(QStringLiteral("a\\\\%")) + QStringLiteral(" ESCAPE ") +
                                                d.sqlString(QStringLiteral("\\")) + QStringLiteral(" AS m"));
    EXPECT_EQ(cellTexts(result.rows.first()), QStringList({"a\\'b", "1"}));
    runTask(db->close());
}

} // namespace
