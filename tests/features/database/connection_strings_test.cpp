// Connection strings of the seven engines, built from a connection's parameters.
#include "core/errors.h"
#include "features/database/engines/mongo_connection.h"
#include "features/database/engines/mssql_connection.h"
#include "features/database/engines/mysql_connection.h"
#include "features/database/engines/oracle_connection.h"
#include "features/database/engines/pg_connection.h"
#include "features/database/engines/redis_connection.h"
#include "features/database/engines/sqlite_connection.h"

#include <gtest/gtest.h>

namespace {

ConnectValue networkValue(QString host, std::optional<int> port, QString user, QString password,
                          QMap<QString, QString> parameters = {})
{
    ConnectValue value;
    value.target = NetworkTarget{std::move(host), port.value_or(0)};
    value.user = std::move(user);
    value.password = std::move(password);
    value.parameters = std::move(parameters);
    return value;
}

struct DsnCase {
    const char *name;
    std::function<QString()> build;
    QString expected;
};

TEST(ConnectionStrings, EachEngineWritesItsParametersAsItsLibraryReadsThem)
{
    const QString secret = QStringLiteral("p@ss/w:rd(");
    const DsnCase cases[] = {
        {"mysql defaults", [] { return MySQLConnection::dsn(networkValue("db1", 3306, "app", "pw")); },
         "app:pw@tcp(db1:3306)/"},
        {"mysql password kept raw", [&] { return MySQLConnection::dsn(networkValue("DB1", 3307, "app", secret, {{"database", "sales"}})); },
         "app:p@ss/w:rd(@tcp(DB1:3307)/sales"},
        {"mysql ipv6", [] { return MySQLConnection::dsn(networkValue("::1", 3306, "u", "")); }, "u:@tcp(::1:3306)/"},
        {"pg defaults ask for tls when offered", [] { return PGConnection::dsn(networkValue("h", 5432, "u", "p")); },
         "postgres://u:p@h:5432/postgres?sslmode=prefer&connect_timeout=10"},
        {"pg encodes password, lowers host", [&] { return PGConnection::dsn(networkValue("DB.Example", 6432, "u", secret)); },
         "postgres://u:p%40ss%2Fw%3Ard(@db.example:6432/postgres?sslmode=prefer&connect_timeout=10"},
        {"pg bad timeout and empty sslmode",
         [] { return PGConnection::dsn(networkValue("h", 5432, "", "", {{"connectTimeout", "abc"}, {"sslmode", ""}})); },
         "postgres://:@h:5432/postgres?sslmode&connect_timeout=10"},
        {"pg ipv6", [] { return PGConnection::dsn(networkValue("::1", 5432, "u", "p", {{"database", "d b"}})); },
         "postgres://u:p@[::1]:5432/d%20b?sslmode=prefer&connect_timeout=10"},
        {"oracle service", [] { return OracleConnection::dsn(networkValue("h", 1521, "scott", "t@ger")); },
         "oracle://scott:t%40ger@h:1521/FREEPDB1"},
        {"oracle empty service", [] { return OracleConnection::dsn(networkValue("h", 1521, "u", "p", {{"service", ""}})); },
         "oracle://u:p@h:1521"},
        {"mssql defaults verify the certificate", [] { return MSSQLConnection::dsn(networkValue("h", 1433, "sa", "p")); },
         "sqlserver://sa:p@h:1433?database=master&encrypt=true&trustServerCertificate=false&tlsmin=1.2"},
        {"redis defaults", [] { return RedisConnection::dsn(networkValue("", std::nullopt, "", "")); }, "redis://127.0.0.1:6379/0"},
        {"redis tls, db, password only",
         [] { return RedisConnection::dsn(networkValue("h", 6380, " ", "a b", {{"tls", "TRUE"}, {"db", "3"}})); },
         "rediss://:a%20b@h:6380/3"},
        {"redis ssl and user", [] { return RedisConnection::dsn(networkValue("h", 6379, "u", "", {{"ssl", "true"}})); },
         "rediss://u:@h:6379/0"},
        {"mongo defaults of a profile",
         [] { return MongoConnection::dsn(networkValue("", std::nullopt, "", "", {{"database", "test"}, {"authSource", "admin"},
                                                                                  {"tls", "false"}, {"directConnection", "true"}})); },
         "mongodb://127.0.0.1:27017/test?authSource=admin&directConnection=true"},
        {"mongo no query", [] { return MongoConnection::dsn(networkValue("h", 27017, "", "", {{"directConnection", "false"}})); },
         "mongodb://h:27017/test"},
        {"mongo ssl alone", [] { return MongoConnection::dsn(networkValue("h", 27017, "u", "p", {{"ssl", "true"}, {"database", " "}})); },
         "mongodb://u:p@h:27017/test?tls=true&directConnection=true"},
    };
    for (const DsnCase &c : cases)
        EXPECT_EQ(c.build(), c.expected) << c.name;
}

TEST(ConnectionStrings, RefusedInputs)
{
    // A MySQL user name holding ":" cannot be told from the password in the string.
    EXPECT_THROW(MySQLConnection::dsn(networkValue("h", 3306, "a:b", "p")), FormatError);
    // A host with ":" must be an IPv6 address.
    EXPECT_THROW(PGConnection::dsn(networkValue("h:5432", 5432, "u", "p")), FormatError);
}

TEST(ConnectionStrings, SqliteFiles)
{
    ConnectValue value;
    value.target = DbFileTarget{QStringLiteral("  ")};
    EXPECT_EQ(SQLiteConnection::dsn(value), QStringLiteral(":memory:"));
    value.target = DbFileTarget{QStringLiteral("file:///tmp/my%20db.sqlite")};
    EXPECT_EQ(SQLiteConnection::dsn(value), QStringLiteral("/tmp/my db.sqlite"));
    value.target = DbFileTarget{QStringLiteral(" /data/a.db ")};
    EXPECT_EQ(SQLiteConnection::dsn(value), QStringLiteral("/data/a.db"));
}

TEST(ConnectionStrings, StatementsThatQuoteNames)
{
    EXPECT_EQ(MSSQLConnection::escapeIdent(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
    EXPECT_EQ(OracleConnection::escapeIdent(QStringLiteral("H\"R")), QStringLiteral("\"H\"\"R\""));
    EXPECT_EQ(PGConnection::statementTimeoutSql(networkValue("h", 1, "", "")), QStringLiteral("SET statement_timeout = '600s'"));
    EXPECT_EQ(MongoConnection::shellDocument(QStringLiteral("db.version()"), QStringLiteral("sales")),
              QStringLiteral("{\"shell\":\"db.version()\",\"db\":\"sales\"}"));
}

} // namespace
