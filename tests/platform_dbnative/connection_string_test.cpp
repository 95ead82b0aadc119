// How libdbnative reads the connection strings the engines build.
#include "dsn.h"
#include "engine.h"

#include <gtest/gtest.h>

namespace {

using namespace dbnative;

TEST(MysqlDsn, ReadsEachPartUnambiguously)
{
    struct Case {
        const char *text;
        const char *user, *password, *host;
        int port;
        const char *database;
    };
    const Case cases[] = {
        {"app:pw@tcp(db1:3306)/", "app", "pw", "db1", 3306, ""},
        // The password runs to the last "@tcp(", whatever it holds.
        {"app:p@ss:w(rd@tcp(x@tcp(db1:3307)/sales", "app", "p@ss:w(rd@tcp(x", "db1", 3307, "sales"},
        {"app:a)/b@tcp(db1:3306)/d)/e", "app", "a)/b", "db1", 3306, "d)/e"},
        {"u:@tcp(::1:3306)/", "u", "", "::1", 3306, ""},
        {":@tcp(h:1)/x", "", "", "h", 1, "x"},
    };
    for (const Case &c : cases) {
        const MysqlDsn dsn = parseMysqlDsn(c.text);
        EXPECT_EQ(dsn.user, c.user) << c.text;
        EXPECT_EQ(dsn.password, c.password) << c.text;
        EXPECT_EQ(dsn.host, c.host) << c.text;
        EXPECT_EQ(dsn.port, c.port) << c.text;
        EXPECT_EQ(dsn.database, c.database) << c.text;
    }
    for (const char *bad : {"", "app@tcp(h:1)/", "app:pw@tcp(h:1)", "app:pw@tcp(h)/", "app:pw@tcp(:1)/", "app:pw@tcp(h:0)/",
                            "app:pw@tcp(h:99999)/", "app:pw@tcp(h:x)/"})
        EXPECT_THROW(parseMysqlDsn(bad), EngineError) << bad;
}

TEST(Uri, DecodesUserInformationHostAndQuery)
{
    const Uri uri = parseUri("rediss://us%3Aer:p%40ss:w@[::1]:6380/3?a=b%20c&flag&x=+");
    EXPECT_EQ(uri.scheme, "rediss");
    EXPECT_EQ(uri.user, "us:er");
    EXPECT_EQ(uri.password, "p@ss:w");
    EXPECT_EQ(uri.host, "::1");
    EXPECT_EQ(uri.port, 6380);
    EXPECT_EQ(uri.path, "3");
    EXPECT_EQ(uri.queryValue("a", "-"), "b c");
    EXPECT_EQ(uri.queryValue("flag", "-"), "");
    EXPECT_EQ(uri.queryValue("x", "-"), " ");
    EXPECT_EQ(uri.queryValue("missing", "-"), "-");
    const Uri bare = parseUri("redis://127.0.0.1:6379/0");
    EXPECT_FALSE(bare.hasUserInfo);
    for (const char *bad : {"no scheme", "redis://h:0/", "redis://h:65536/", "redis://[::1/", "redis://h:12a/"})
        EXPECT_THROW(parseUri(bad), EngineError) << bad;
}

TEST(MssqlDsn, LoginOfEachConnectionString)
{
    const MssqlLogin plain = parseMssqlDsn(
        "sqlserver://sa:p%40ss@db.example:1444?database=sales&encrypt=false&trustServerCertificate=false&tlsmin=1.2");
    EXPECT_EQ(plain.user, "sa");
    EXPECT_EQ(plain.password, "p@ss");
    EXPECT_EQ(plain.database, "sales");
    EXPECT_EQ(plain.server, "db.example:1444");
    EXPECT_FALSE(plain.encrypt);
    const MssqlLogin trusted = parseMssqlDsn("sqlserver://:@[::1]?encrypt=true&trustServerCertificate=true");
    EXPECT_EQ(trusted.server, "[::1]:1433");
    EXPECT_EQ(trusted.database, "master");
    EXPECT_TRUE(trusted.encrypt);
    // Encryption whose certificate nobody checks is refused, not run unverified.
    EXPECT_THROW(parseMssqlDsn("sqlserver://sa:p@h:1433?database=master&encrypt=true&trustServerCertificate=false"), EngineError);
    EXPECT_THROW(parseMssqlDsn("sqlserver://sa:p@h:1433"), EngineError);
    EXPECT_THROW(parseMssqlDsn("postgres://sa:p@h:1433?encrypt=false"), EngineError);
}

} // namespace
