// SQLite through libdbnative on a file of its own.
#include "database_test.h"

#include <QTemporaryDir>

namespace {

// Runs the connection wrapper against an SQLite file in a temporary directory. SetUp opens the
// wrapper that the tests reach through _db and keeps its settings in _value, so that a test can
// open a second wrapper on the same file with other options. TearDown closes _db before the
// members are destroyed; the directory is declared first and therefore goes last, after the
// wrapper.
class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnectValue value;
        value.target = DbFileTarget{_dir.filePath(QStringLiteral("test.db"))};
        // A tunnel is never opened for a file.
        SshTunnelConfig tunnel;
        tunnel.enabled = true;
        tunnel.host = QStringLiteral("nowhere.invalid");
        tunnel.user = QStringLiteral("u");
        value.sshTunnel = tunnel;
        _value = value;
        _db = openWrapper(value, DatabaseType::sqlite);
    }
    void TearDown() override { runTask(_db->close()); }

    QTemporaryDir _dir;
    ConnectValue _value;
    std::unique_ptr<ConnectionWrapper> _db;
};

TEST_F(SqliteConnectionTest, TablesViewsAndTypedCells)
{
    run(*_db, QStringLiteral("CREATE TABLE \"odd name\" (id INTEGER PRIMARY KEY AUTOINCREMENT, n REAL, t TEXT, b BLOB, at DATETIME)"));
    run(*_db, QStringLiteral("CREATE VIEW v AS SELECT id FROM \"odd name\""));
    const BaseQueryResult inserted = run(*_db, QStringLiteral("INSERT INTO \"odd name\" (n, t, b) VALUES (1.5, 'x', x'00ff'), (NULL, NULL, NULL)"));
    EXPECT_EQ(inserted.affectedRows, 2u);
    const BaseQueryResult rows = run(*_db, QStringLiteral("SELECT id, n, t, b FROM \"odd name\" ORDER BY id"));
    // The blob x'00ff' is shown as text: byte 00 becomes U+0000, and ff, which is not valid UTF-8,
    // becomes the replacement character.
    EXPECT_EQ(cellTexts(rows.rows.at(0)), QStringList({"1", "1.5", "x", QString(QChar(0)) + QString::fromUtf8("\xef\xbf\xbd")}));
    EXPECT_EQ(cellTexts(rows.rows.at(1)), QStringList({"2", "<null>", "<null>", "<null>"}));
    // The last argument caps the rows: two are stored, one comes back.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT id FROM \"odd name\""), 1).rows.size(), 1);

    const QList<MetaDataNode> tree = runTask(_db->metadata());
    QStringList tables;
    for (const MetaDataNode &table : tree)
        tables.append(table.value);
    EXPECT_EQ(tables, QStringList({"odd name", "v"})); // sqlite_sequence is not listed
    // Index 4 is the fifth column, at DATETIME, of "odd name", which the check above puts first.
    EXPECT_EQ(std::get<DataType>(*tree.first().children->at(4).dataType), DataType::time);
    EXPECT_FALSE(runTask(_db->version()).isEmpty());
    EXPECT_EQ(runTask(_db->getCurrentSchema()), std::nullopt);
}

TEST_F(SqliteConnectionTest, SharedConnectionRefusesAScriptTail)
{
    ConnectValue shared = _value;
    shared.oneStatementPerCall = true;
    auto db = openWrapper(shared, DatabaseType::sqlite);
    // Text after the semicolon is allowed as long as it holds no second statement.
    EXPECT_EQ(run(*db, QStringLiteral("SELECT 1 AS a; -- a comment")).rows.size(), 1);
    EXPECT_NE(failureOf(db->query(QStringLiteral("SELECT 1; CREATE TABLE sneaky (a)"))), QStringLiteral("no failure"));
    runTask(db->close());
    // Asked through the other connection, so it shows that the file itself never got the table.
    EXPECT_TRUE(run(*_db, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'sneaky'")).rows.isEmpty());
}

} // namespace
