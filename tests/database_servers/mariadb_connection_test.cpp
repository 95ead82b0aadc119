// MySQL connections through libdbnative (libmariadb) against a real MariaDB server.
#include "database_test.h"

namespace {

class MariadbConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto db = openWrapper(mariadbValue(), DatabaseType::mysql);
        for (const char *sql : {
                 "DROP DATABASE IF EXISTS `shop db`", "DROP DATABASE IF EXISTS only_views",
                 "CREATE DATABASE `shop db`", "CREATE DATABASE only_views",
                 "CREATE TABLE `shop db`.`items` (id INT UNSIGNED, name VARCHAR(20), price DECIMAL(8,2), "
                 "tags SET('a','b'), body BLOB, at DATETIME, ratio DOUBLE)",
                 "INSERT INTO `shop db`.items VALUES (4294967295, 'é', 1.50, 'a,b', x'ff00', '2024-03-05 07:08:09', 0.5), "
                 "(1, NULL, NULL, NULL, NULL, NULL, NULL)",
                 "CREATE VIEW only_views.v AS SELECT 1 AS x"})
            run(*db, QString::fromUtf8(sql));
        runTask(db->close());
    }

    void SetUp() override { _db = openWrapper(mariadbValue(), DatabaseType::mysql); }
    void TearDown() override { runTask(_db->close()); }

    std::unique_ptr<ConnectionWrapper> _db;
};

TEST_F(MariadbConnectionTest, ReportsVersionSchemaAndTypedCells)
{
    EXPECT_TRUE(runTask(_db->version()).contains(QStringLiteral("MariaDB")));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{DatabaseServers::kDatabase}));
    const BaseQueryResult result = run(*_db, QStringLiteral("SELECT * FROM `shop db`.items ORDER BY id DESC"));
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(cellTexts(result.rows.at(0)), QStringList({"4294967295", "é", "1.50", "a,b", QString::fromUtf8("\xef\xbf\xbd") + QChar(0),
                                                          "2024-03-05 07:08:09", "0.5"}));
    EXPECT_EQ(result.rows.at(0).getValue("id")->type(), DbValueType::uint_);
    EXPECT_EQ(result.rows.at(0).getValue("body")->type(), DbValueType::bytes);
    EXPECT_EQ(result.columns.at(3).dataType, DataType::dataSet);
    EXPECT_EQ(cellTexts(result.rows.at(1)).mid(1), QStringList(6, QStringLiteral("<null>")));
}

TEST_F(MariadbConnectionTest, SchemaSwitchQuotesTheName)
{
    runTask(_db->setCurrentSchema(DatabaseMode{QStringLiteral("shop db")}));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("shop db")}));
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT COUNT(*) AS n FROM items")).rows.first().getString("n"), QStringLiteral("2"));
    EXPECT_NE(failureOf(_db->setCurrentSchema(DatabaseMode{QStringLiteral("x` ; DROP DATABASE `shop db")})),
              QStringLiteral("no failure"));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("shop db")}));
}

TEST_F(MariadbConnectionTest, LimitKeepsRepeatedColumnsAndOrder)
{
    // A derived table would refuse the repeated name and may drop the ORDER BY.
    const BaseQueryResult result = run(*_db, QStringLiteral("SELECT id, id FROM `shop db`.items ORDER BY id"), 1);
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(columnNames(result), QStringList({"id", "id"}));
    EXPECT_EQ(cellTexts(result.rows.first()), QStringList({"1", "1"}));
    // The connection goes on after reading stopped at the limit.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT seq FROM seq_1_to_5000"), 3).rows.size(), 3);
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT 7 AS n")).rows.first().getString("n"), QStringLiteral("7"));
}

TEST_F(MariadbConnectionTest, SchemaTreeListsBaseTablesOnly)
{
    const QList<MetaDataNode> tree = runTask(_db->metadata());
    QHash<QString, MetaDataNode> byName;
    for (const MetaDataNode &node : tree)
        byName.insert(node.value, node);
    ASSERT_TRUE(byName.contains(QStringLiteral("shop db")));
    ASSERT_TRUE(byName.contains(QStringLiteral("only_views")));
    EXPECT_TRUE(byName.contains(QStringLiteral("mysql")));
    EXPECT_TRUE(byName.value(QStringLiteral("only_views")).children->isEmpty());
    const MetaDataNode items = byName.value(QStringLiteral("shop db")).children->first();
    EXPECT_EQ(items.value, QStringLiteral("items"));
    ASSERT_EQ(items.children->size(), 7);
    EXPECT_EQ(std::get<DataType>(*items.children->at(3).dataType), DataType::dataSet);
    EXPECT_EQ(std::get<DataType>(*items.children->at(4).dataType), DataType::blob);
}

TEST_F(MariadbConnectionTest, OneStatementPerCall)
{
    EXPECT_NE(failureOf(_db->query(QStringLiteral("SELECT 1; SELECT 2"))), QStringLiteral("no failure"));
    const BaseQueryResult inserted = run(*_db, QStringLiteral("UPDATE `shop db`.items SET ratio = 1 WHERE id = 1"));
    EXPECT_EQ(inserted.affectedRows, 1u);
    EXPECT_TRUE(inserted.columns.isEmpty());
}

TEST_F(MariadbConnectionTest, RefusedLogins)
{
    ConnectValue wrong = mariadbValue();
    wrong.password = QStringLiteral("nope");
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(wrong, DatabaseType::mysql, nullptr)).contains(QStringLiteral("Access denied")));
    ConnectValue colon = mariadbValue();
    colon.user = QStringLiteral("a:b");
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(colon, DatabaseType::mysql, nullptr)).contains(QStringLiteral("\":\"")));
}

} // namespace
