// Redis through libdbnative (hiredis's reader over our socket), plain and TLS.
#include "database_test.h"

#include "features/database/engines/redis_connection.h"

namespace {

// Takes the port as an argument because the server's plain and TLS ports differ. Settings such as
// db or tls go in as parameters.
ConnectValue redisValue(int port, QMap<QString, QString> parameters = {})
{
    ConnectValue value = serverValue(port, std::move(parameters));
    value.user.clear(); // the default user, with the server's password
    return value;
}

// Runs one command and gives the text of its single "result" cell, keeping a missing row, a null
// and a real text apart. String replies come in quotes and numbers without, so OK is expected as
// "OK" with its quotes, but a count as plain 1.
QString resultOf(ConnectionWrapper &db, const QString &command)
{
    const BaseQueryResult result = run(db, command);
    EXPECT_EQ(columnNames(result), QStringList({"result"}));
    return result.rows.isEmpty() ? QStringLiteral("<no row>")
                                 : result.rows.first().getString(QStringLiteral("result")).value_or(QStringLiteral("<null>"));
}

TEST(RedisConnection, CommandsSendWhatWasTyped)
{
    auto db = openWrapper(redisValue(DatabaseServers::shared().redisPort()), DatabaseType::redis);
    EXPECT_FALSE(runTask(db->version()).isEmpty());
    runTask(db->ping());
    EXPECT_EQ(resultOf(*db, QStringLiteral("SET user:1 \"Ann Lee\"")), QStringLiteral("\"OK\""));
    // The closing semicolon must not become part of the key, or the value would not be found.
    EXPECT_EQ(resultOf(*db, QStringLiteral("GET user:1;")), QStringLiteral("\"Ann Lee\""));
    // ZADD answers with the number of members it added, so 1 is right only while m is not yet in
    // scores.
    EXPECT_EQ(resultOf(*db, QStringLiteral("ZADD scores -1.5 m")), QStringLiteral("1"));
    EXPECT_EQ(resultOf(*db, QStringLiteral("ZRANGE scores 0 -1 WITHSCORES")), QStringLiteral("[\"m\",\"-1.5\"]"));
    EXPECT_EQ(resultOf(*db, QStringLiteral("GET nothing:here")), QStringLiteral("<null>"));
    EXPECT_EQ(resultOf(*db, QStringLiteral("ECHO \"x\\ny\"")), QStringLiteral("\"x\\ny\""));
    EXPECT_TRUE(failureOf(db->query(QStringLiteral("INCR user:1"))).contains(QStringLiteral("not an integer")));
    // With the comment taken away no command is left to send.
    EXPECT_EQ(failureOf(db->query(QStringLiteral("-- nothing but a comment"))), QStringLiteral("Empty query"));
    runTask(db->close());
}

TEST(RedisConnection, ExecReplyHoldingAnErrorIsRead)
{
    auto db = openWrapper(redisValue(DatabaseServers::shared().redisPort()), DatabaseType::redis);
    EXPECT_EQ(resultOf(*db, QStringLiteral("MULTI")), QStringLiteral("\"OK\""));
    EXPECT_EQ(resultOf(*db, QStringLiteral("SET exec:1 text")), QStringLiteral("\"QUEUED\""));
    // The command is only queued here. That the value is not a number comes out when EXEC runs it.
    EXPECT_EQ(resultOf(*db, QStringLiteral("INCR exec:1")), QStringLiteral("\"QUEUED\""));
    const QString reply = resultOf(*db, QStringLiteral("EXEC"));
    // The error is the second element of the reply's array, so the call itself succeeds. The SET
    // before it is not undone, as the GET below shows.
    EXPECT_TRUE(reply.startsWith(QStringLiteral("[\"OK\",\""))) << reply.toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral("not an integer"))) << reply.toStdString();
    // The connection still answers afterwards.
    EXPECT_EQ(resultOf(*db, QStringLiteral("GET exec:1")), QStringLiteral("\"text\""));
    runTask(db->close());
}

TEST(RedisConnection, DatabasesAsSchemas)
{
    auto db = openWrapper(redisValue(DatabaseServers::shared().redisPort(), {{QStringLiteral("db"), QStringLiteral("2")}}),
                          DatabaseType::redis);
    EXPECT_EQ(runTask(db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("2")}));
    // This key exists in database 2 alone, so EXISTS tells below which database the connection is
    // really using, beside the number it remembers.
    resultOf(*db, QStringLiteral("SET only:in:two 1"));
    // A SELECT typed by the user moves the remembered database too.
    resultOf(*db, QStringLiteral("SELECT 3"));
    EXPECT_EQ(runTask(db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("3")}));
    EXPECT_EQ(resultOf(*db, QStringLiteral("EXISTS only:in:two")), QStringLiteral("0"));
    // The spaces around the number are ignored.
    runTask(db->setCurrentSchema(DatabaseMode{QStringLiteral(" 2 ")}));
    EXPECT_EQ(resultOf(*db, QStringLiteral("EXISTS only:in:two")), QStringLiteral("1"));
    // Neither a word nor a negative number moves the connection, and neither makes the call fail:
    // it stays on 2.
    runTask(db->setCurrentSchema(DatabaseMode{QStringLiteral("abc")}));
    runTask(db->setCurrentSchema(DatabaseMode{QStringLiteral("-1")}));
    EXPECT_EQ(runTask(db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("2")}));
    // A failed SELECT keeps the number.
    EXPECT_NE(failureOf(db->query(QStringLiteral("SELECT 99"))), QStringLiteral("no failure"));
    EXPECT_EQ(runTask(db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("2")}));

    const QList<MetaDataNode> tree = runTask(db->metadata());
    // Redis has 16 databases by default, numbered from 0, so the last is 15, and the SELECT 99
    // above is out of range.
    ASSERT_EQ(tree.size(), 16);
    EXPECT_EQ(tree.at(15).value, QStringLiteral("15"));
    EXPECT_EQ(tree.first().children->first().value, QStringLiteral("keys"));
    EXPECT_EQ(tree.first().children->first().children->size(), 5);
    EXPECT_FALSE(db->supportsKillQuery());
    runTask(db->close());
}

TEST(RedisConnection, PasswordAndTls)
{
    DatabaseServers &servers = DatabaseServers::shared();
    ConnectValue wrong = redisValue(servers.redisPort());
    wrong.password = QStringLiteral("nope");
    EXPECT_NE(failureOf(ConnectionWrapper::open(wrong, DatabaseType::redis, nullptr)), QStringLiteral("no failure"));

    const ConnectValue tls = redisValue(servers.redisTlsPort(), {{QStringLiteral("tls"), QStringLiteral("true")}});
    // Without the test CA the server's certificate is not trusted.
    const QByteArray savedCertFile = qgetenv("SSL_CERT_FILE");
    // The variable has to be set before the open that is to see it. It belongs to the whole
    // process, so its earlier value is put back at the end.
    qputenv("SSL_CERT_FILE", "/nonexistent-ca.pem");
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(tls, DatabaseType::redis, nullptr)).contains(QStringLiteral("not trusted")));
    qputenv("SSL_CERT_FILE", servers.caFile().toUtf8());
    auto db = openWrapper(tls, DatabaseType::redis);
    EXPECT_EQ(resultOf(*db, QStringLiteral("PING")), QStringLiteral("\"PONG\""));
    runTask(db->close());
    // The certificate names 127.0.0.1, not another address of the machine.
    ConnectValue otherName = tls;
    // The right CA is still set at this point, so trust is not what makes this open fail.
    otherName.target = NetworkTarget{QStringLiteral("localhost"), servers.redisTlsPort()};
    EXPECT_NE(failureOf(ConnectionWrapper::open(otherName, DatabaseType::redis, nullptr)), QStringLiteral("no failure"));
    // A null value means that the variable was not set at all, which is different from set but
    // empty. Each case is restored as it was.
    if (savedCertFile.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", savedCertFile);
}

} // namespace
