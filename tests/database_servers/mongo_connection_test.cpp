// MongoDB statements through libdbnative (libmongoc) against a wire-protocol stand-in: what
// our shell translation sends, and how replies become rows.
#include "database_test.h"

#include "features/database/engines/mongo_connection.h"
#include "mongo_stand_in.h"

namespace {

class MongoConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _mongo.replies.insert(QStringLiteral("buildInfo"), [](const QString &) { return QStringLiteral("{\"version\": \"7.0.2\", \"ok\": 1}"); });
        _mongo.replies.insert(QStringLiteral("listDatabases"), [](const QString &) {
            return QStringLiteral("{\"databases\": [{\"name\": \"admin\", \"sizeOnDisk\": 8192, \"empty\": false},"
                                  " {\"name\": \"shop\", \"sizeOnDisk\": 8192, \"empty\": false},"
                                  " {\"name\": \"locked\", \"sizeOnDisk\": 8192, \"empty\": false}], \"ok\": 1}");
        });
        // The database "locked" answers with an error, so the catalogue has to cope with one
        // refusal among good replies.
        _mongo.replies.insert(QStringLiteral("listCollections"), [](const QString &database) {
            if (database == QLatin1String("locked"))
                return QStringLiteral("{\"ok\": 0, \"errmsg\": \"not authorized on locked\", \"code\": 13}");
            return QStringLiteral("{\"cursor\": {\"id\": 0, \"ns\": \"%1.$cmd.listCollections\", \"firstBatch\": ["
                                  "{\"name\": \"orders\", \"type\": \"collection\"}, {\"name\": \"\", \"type\": \"collection\"}]}, \"ok\": 1}")
                .arg(database);
        });
        // A cursor id of 0 tells the driver that the first batch is the whole result, so it
        // doesn't ask for more.
        _mongo.replies.insert(QStringLiteral("find"), [](const QString &database) {
            return QStringLiteral("{\"cursor\": {\"id\": 0, \"ns\": \"%1.orders\", \"firstBatch\": ["
                                  "{\"_id\": 1, \"a\": 1}, {\"_id\": 2, \"b\": {\"x\": [1, 2]}, "
                                  "\"when\": {\"$date\": \"2024-03-05T07:08:09.010Z\"}}]}, \"ok\": 1}")
                .arg(database);
        });
        _mongo.replies.insert(QStringLiteral("insert"), [](const QString &) { return QStringLiteral("{\"n\": 1, \"ok\": 1}"); });
        _mongo.replies.insert(QStringLiteral("delete"), [](const QString &) { return QStringLiteral("{\"n\": 0, \"ok\": 1}"); });
        ConnectValue value;
        value.target = NetworkTarget{QStringLiteral("127.0.0.1"), _mongo.port()};
        value.parameters = {{QStringLiteral("database"), QStringLiteral("test")}};
        _db = openWrapper(value, DatabaseType::mongodb);
        // Drops whatever opening the connection sent, so the counts in the tests cover only their
        // own statements.
        _mongo.commands.clear();
    }
    void TearDown() override { runTask(_db->close()); }

    // The recorded commands holding `part`.
    QStringList sent(const QString &part) const
    {
        QStringList matching;
        for (const QString &command : _mongo.commands)
            if (command.contains(part))
                matching.append(command);
        return matching;
    }

    // Declared before _db, so it is destroyed after it and the server outlives the connection.
    MongoStandIn _mongo;
    std::unique_ptr<ConnectionWrapper> _db;
};

TEST_F(MongoConnectionTest, CatalogueOfDatabasesAndCollections)
{
    EXPECT_EQ(runTask(_db->version()), QStringLiteral("7.0.2"));
    const QList<MetaDataNode> tree = runTask(_db->metadata());
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree.at(1).value, QStringLiteral("shop"));
    ASSERT_EQ(tree.at(1).children->size(), 1); // the empty name is left out
    EXPECT_EQ(tree.at(1).children->first().value, QStringLiteral("orders"));
    EXPECT_EQ(tree.at(2).value, QStringLiteral("locked"));
    EXPECT_TRUE(tree.at(2).children->isEmpty());
    // One request for each database, the refused one included.
    EXPECT_EQ(sent(QStringLiteral("\"listCollections\"")).size(), 3);
    EXPECT_EQ(sent(QStringLiteral("\"$db\" : \"shop\"")).size(), 1);
}

TEST_F(MongoConnectionTest, FindIsTranslatedAndItsDocumentsBecomeRows)
{
    const BaseQueryResult result =
        run(*_db, QStringLiteral("db.orders.find({a: {$gt: 1}, tag: 'x'}, {_id: 1}).sort({a: -1}).limit(2);"), 100);
    // Columns are the keys of all the documents in order of first appearance: the first document
    // gives _id and a, the second adds b and when. A key that a document lacks reads as null in
    // its row.
    EXPECT_EQ(columnNames(result), QStringList({"_id", "a", "b", "when"}));
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(cellTexts(result.rows.at(0)), QStringList({"1", "1", "<null>", "<null>"}));
    EXPECT_EQ(cellTexts(result.rows.at(1)), QStringList({"2", "<null>", "{ \"x\" : [ 1, 2 ] }", "2024-03-05T07:08:09.010Z"}));
    const QStringList finds = sent(QStringLiteral("\"find\" : \"orders\""));
    ASSERT_EQ(finds.size(), 1);
    // The statement's own limit of 2 is what gets sent, not the larger 100 passed to run.
    for (const char *part : {"\"filter\" : { \"a\" : { \"$gt\" : 1 }, \"tag\" : \"x\" }", "\"sort\" : { \"a\" : -1 }",
                             "\"projection\" : { \"_id\" : 1 }", "\"limit\" : 2", "\"$db\" : \"test\""})
        EXPECT_TRUE(finds.first().contains(QString::fromUtf8(part))) << part << " in " << finds.first().toStdString();
}

TEST_F(MongoConnectionTest, UseAndSiblingDatabasesChooseWhereCommandsGo)
{
    run(*_db, QStringLiteral("use shop"));
    run(*_db, QStringLiteral("db.orders.find()"));
    // The connection was opened on "test", so this find went to shop because of the use before it.
    // A count of one also shows that use sent no command to shop itself.
    EXPECT_EQ(sent(QStringLiteral("\"$db\" : \"shop\"")).size(), 1);
    run(*_db, QStringLiteral("db.getSiblingDB('audit').log.insertOne({msg: 'x', n: NumberLong(5)})"));
    const QStringList inserts = sent(QStringLiteral("\"insert\" : \"log\""));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_TRUE(inserts.first().contains(QStringLiteral("\"$db\" : \"audit\"")));
    const QStringList documents = sent(QStringLiteral("documents: ["));
    ASSERT_EQ(documents.size(), 1);
    EXPECT_TRUE(documents.first().contains(QStringLiteral("\"msg\" : \"x\", \"n\" : 5"))) << documents.first().toStdString();
    EXPECT_TRUE(documents.first().contains(QStringLiteral("\"_id\" : { \"$oid\" :")));
    run(*_db, QStringLiteral("db.orders.deleteMany({})"));
    EXPECT_EQ(sent(QStringLiteral("\"delete\" : \"orders\"")).size(), 1);
    // In a delete command a limit of 0 means every match, while 1 would remove a single document.
    EXPECT_TRUE(sent(QStringLiteral("deletes: [")).first().contains(QStringLiteral("\"limit\" : 0")));
}

TEST_F(MongoConnectionTest, UnreadableStatementsFailWithTheirReason)
{
    EXPECT_EQ(failureOf(_db->query(QStringLiteral("db.orders.find({a: 1)"))), QStringLiteral("Expected \"}\"."));
    EXPECT_EQ(failureOf(_db->query(QStringLiteral("db.orders.explode()"))), QStringLiteral("explode is not supported."));
    EXPECT_FALSE(_db->supportsKillQuery());
}

} // namespace
