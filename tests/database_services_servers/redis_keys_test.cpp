// Redis key pages and key change plans on the real server.
#include "database_test.h"
#include "features/database_services/redis/database_redis_key_service.h"
#include "features/database_services/runtime/database_runtime_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

// Checks paging, filtering and key change plans through one session per test, connected to a live
// Redis server. The connection's selected database and the database named by a table reference are
// separate things here: browse and plan calls carry a reference ("5" or "6"), while raw commands
// go to whatever the last SELECT chose. Tests therefore SELECT a database to seed it, then return
// to the flushed database 3 before browsing, so a page read from the wrong database would come
// back empty. The plan test stays on 5 instead, because its raw reads must see what the plans
// wrote.
class RedisKeys : public testing::Test {
protected:
    void SetUp() override
    {
        DatabaseProfile profile;
        profile.engine = DatabaseEngine::redis;
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = DatabaseServers::shared().redisPort();
        profile.password = DatabaseServers::shared().password();
        _session = runTask(DatabaseRuntimeService().connect(profile));
        runTask(_session->query(QStringLiteral("SELECT 3")));
        runTask(_session->query(QStringLiteral("FLUSHDB")));
    }
    void TearDown() override
    {
        // The session is null when connecting failed in SetUp, and TearDown still runs then.
        if (_session)
            runTask(_session->close());
    }

    DatabaseBrowsePage page(std::optional<DatabaseBrowseFilter> filter = std::nullopt, int limit = 500)
    {
        // The cursor "x" is not a number; the first test expects such a page to begin at SCAN 0.
        // The limit becomes the COUNT of that command.
        return runTask(_session->browsePage(_keys, false, filter, limit, 0, QStringLiteral("x"), std::nullopt));
    }
    // key -> [type, ttl, value, truncated]
    QMap<QString, QStringList> rowsOf(const DatabaseBrowsePage &keyPage)
    {
        // A QMap sorts its keys, so tests can compare keys() without depending on the order SCAN
        // returns. A key that came twice would collapse into one entry.
        QMap<QString, QStringList> rows;
        const DatabaseRows &r = keyPage.result.rows;
        for (int row = 0; row < r.size(); ++row)
            rows.insert(*r.cell(row, 0), {r.text(row, 1), r.text(row, 2),
                                          r.cell(row, 4).value_or("<none>"), r.cell(row, 5).value_or("")});
        return rows;
    }
    void apply(const DatabaseRedisKeyChange &change)
    {
        // The plan is built from the change alone, so conflicts with keys on the server can
        // surface only while it is applied.
        runTask(_session->applyRedisKeyPlan(_keys, DatabaseRedisKeyService().plan(change)));
    }
    QString get(const QString &command)
    {
        // Replies arrive as JSON text.
        const DatabaseQueryResult result = runTask(_session->query(command, 1));
        if (result.rows.isEmpty() || result.rows.isNull(0, 0))
            return QStringLiteral("<nil>");
        // A JSON document needs an array or object at its top level, so a bare reply is wrapped
        // first: 50 becomes [50], and its first element is read back.
        const QJsonDocument reply = QJsonDocument::fromJson("[" + result.rows.text(0, 0).toUtf8() + "]");
        const QJsonValue value = reply.array().first();
        // Strings come back with their JSON escapes resolved; other replies are read as numbers,
        // so 50 gives "50".
        return value.isString() ? value.toString() : QString::number(value.toDouble());
    }

    DatabaseTableRef _keys{"keys", "5"};
    std::unique_ptr<DatabaseSession> _session;
};

TEST_F(RedisKeys, PagesShowEveryTypeInTheSelectedDatabase)
{
    runTask(_session->query(QStringLiteral("SELECT 5")));
    runTask(_session->query(QStringLiteral("FLUSHDB")));
    // One key per type, plus a name holding the glob character *. The stream entry gets the
    // explicit id 1-1 so that its expected JSON is fixed.
    for (const char *command : {"SET s \"{\\\"a\\\": 1}\"", "RPUSH l x y", "HSET h f v", "SADD st m", "ZADD z 1 one 2.5 two",
                                "XADD x 1-1 f v", "SET \"we*ird\" 1", "EXPIRE s 100"})
        runTask(_session->query(QString::fromLatin1(command), 1));
    // 150 elements push this list past the 100 that a page shows of one value.
    for (int i = 0; i < 150; ++i)
        runTask(_session->query(QStringLiteral("RPUSH long %1").arg(i), 1));
    runTask(_session->query(QStringLiteral("SELECT 3")));

    const DatabaseBrowsePage all = page();
    // Redis ends a scan with cursor 0. Eight keys fit within COUNT 500, so the first page is also
    // the last.
    EXPECT_EQ(all.cursor, QStringLiteral("0"));
    EXPECT_TRUE(all.sql.startsWith(QStringLiteral("SCAN 0 MATCH \"*\" COUNT 500")));
    EXPECT_TRUE(all.result.id.startsWith(QStringLiteral("redis-0-")));
    const QMap<QString, QStringList> rows = rowsOf(all);
    // The time to live counts down while a loaded machine runs the lines above.
    const QStringList s = rows.value("s");
    // A missing key yields an empty list, and the at() calls below would then read out of range.
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s.at(0), "string");
    EXPECT_GE(s.at(1).toInt(), 90);
    EXPECT_LE(s.at(1).toInt(), 100);
    // The stored text has a space after the colon; the page shows the JSON in compact form.
    EXPECT_EQ(s.at(2), "{\"a\":1}");
    EXPECT_EQ(s.at(3), "");
    EXPECT_EQ(rows.value("l"), QStringList({"list", "-1", "[\"x\",\"y\"]", ""}));
    EXPECT_EQ(rows.value("h").at(2), "{\"f\":\"v\"}");
    EXPECT_EQ(rows.value("z").at(2), "{\"one\":1,\"two\":2.5}");
    EXPECT_EQ(rows.value("x").at(2), "[{\"fields\":{\"f\":\"v\"},\"id\":\"1-1\"}]");
    EXPECT_EQ(rows.value("long").at(3), "true");
    // 99 commas separate 100 elements, so the list was cut from 150 and the flag above says so.
    EXPECT_EQ(rows.value("long").at(2).count(','), 99);

    // The asterisk has to be matched literally. Taken as a glob it would match every key instead
    // of this one.
    EXPECT_EQ(rowsOf(page(DatabaseBrowseFilter{"key", DatabaseFilterOperator::contains, "*"})).keys(), QStringList({"we*ird"}));
    EXPECT_EQ(rowsOf(page(DatabaseBrowseFilter{"key", DatabaseFilterOperator::startsWith, "l"})).keys(),
              QStringList({"l", "long"}));
    // An unsupported operator has to fail with a message; an empty page would look like a search
    // without matches.
    EXPECT_EQ(failureOf(_session->browsePage(_keys, false, DatabaseBrowseFilter{"key", DatabaseFilterOperator::lessThan, "a"},
                                             10, 0, std::nullopt, std::nullopt)),
              QStringLiteral("Redis key filters support equals, contains, and starts with."));
    EXPECT_EQ(failureOf(_session->browsePage({"other"}, false, std::nullopt, 10, 0, std::nullopt, std::nullopt)),
              QStringLiteral("Redis exposes its keys collection here."));
}

// SCAN answers a few keys past COUNT where a hash bucket holds them; walking every page shows
// every key once. A filter's page is filled by the server's matches, an exact name looked up.
TEST_F(RedisKeys, WalkingThePagesShowsEveryKeyAndFiltersFindTheirs)
{
    const DatabaseTableRef many{"keys", "6"};
    runTask(_session->query(QStringLiteral("SELECT 6")));
    runTask(_session->query(QStringLiteral("FLUSHDB")));
    constexpr int kKeys = 10000;
    // Each MSET writes 1000 pairs, so ten commands create the 10000 keys.
    for (int from = 0; from < kKeys; from += 1000) {
        QStringList pairs;
        for (int i = from; i < from + 1000; ++i)
            pairs << QStringLiteral("k%1 v").arg(i);
        runTask(_session->query(QStringLiteral("MSET ") + pairs.join(' '), 1));
    }
    runTask(_session->query(QStringLiteral("SELECT 3")));
    // Feeds each page's cursor into the next request until it returns to 0 and collects the names
    // in a set, since SCAN may repeat a key. The starting text is not "0", so it cannot be
    // mistaken for the end, and the limit of 1000 pages stops a cursor that never finishes.
    const auto walk = [&](std::optional<DatabaseBrowseFilter> filter, int *pages) {
        QSet<QString> seen;
        QString cursor = QStringLiteral("start");
        *pages = 0;
        do {
            const DatabaseBrowsePage keyPage =
                runTask(_session->browsePage(many, false, filter, 100, 0, cursor, std::nullopt));
            ++*pages;
            for (int row = 0; row < keyPage.result.rows.size(); ++row)
                seen.insert(keyPage.result.rows.text(row, 0));
            cursor = keyPage.cursor.value_or(QStringLiteral("0"));
        } while (cursor != QLatin1String("0") && *pages < 1000);
        return seen;
    };
    int pages = 0;
    EXPECT_EQ(walk(std::nullopt, &pages).size(), kKeys);

    // k777, k1777 ... k9777 and k7770 ... k7779: nineteen keys, all on the first page.
    const QSet<QString> sevens = walk(DatabaseBrowseFilter{"key", DatabaseFilterOperator::contains, "777"}, &pages);
    // k777 and k1777 to k9777 make ten, k7770 to k7779 make ten more, and k7777 is in both groups:
    // 10 + 10 - 1 = 19.
    EXPECT_EQ(sevens.size(), 19);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(walk(DatabaseBrowseFilter{"key", DatabaseFilterOperator::equals, "k4242"}, &pages), QSet<QString>{"k4242"});
    EXPECT_EQ(pages, 1);
    // Equality treats the asterisk as part of the name, and no key is called that.
    EXPECT_TRUE(walk(DatabaseBrowseFilter{"key", DatabaseFilterOperator::equals, "k*"}, &pages).isEmpty());
    runTask(_session->query(QStringLiteral("SELECT 6")));
    runTask(_session->query(QStringLiteral("FLUSHDB")));
    runTask(_session->query(QStringLiteral("SELECT 3")));
}

TEST_F(RedisKeys, PlansCreateRenameAndDeleteKeysOfEveryType)
{
    // Database 5 stays selected for the whole test, so that get() reads the database the plans
    // change.
    runTask(_session->query(QStringLiteral("SELECT 5")));
    runTask(_session->query(QStringLiteral("FLUSHDB")));
    DatabaseRedisKeyChange create;
    create.operation = DatabaseRedisKeyOperation::create;
    create.key = QStringLiteral("h");
    create.type = DatabaseRedisKeyType::hash;
    create.value = QStringLiteral("{\"a\": 1, \"b\": {\"c\": \"line\\nbreak\"}}");
    create.ttl = 50;
    apply(create);
    // A nested object is stored in its hash field as compact JSON text, with the newline still
    // escaped inside it.
    EXPECT_EQ(get("HGET h b"), "{\"c\":\"line\\nbreak\"}");
    EXPECT_EQ(get("TTL h"), "50");
    // Creating the same key again must fail and not overwrite the hash.
    EXPECT_EQ(failureOf(_session->applyRedisKeyPlan(_keys, DatabaseRedisKeyService().plan(create))),
              QStringLiteral("Redis key \"h\" already exists."));

    // One update changes name, type, value and expiry together. The original fields describe the
    // key as it was before the edit.
    DatabaseRedisKeyChange update;
    update.operation = DatabaseRedisKeyOperation::update;
    update.originalKey = QStringLiteral("h");
    update.key = QStringLiteral("z");
    update.type = DatabaseRedisKeyType::sortedSet;
    update.originalType = DatabaseRedisKeyType::hash;
    update.value = QStringLiteral("{\"m\": 2}");
    update.originalValue = create.value;
    // -1 stands for no expiry, the same value that TTL reports for such a key, so the 50 seconds
    // must not carry over to z.
    update.ttl = -1;
    update.originalTtl = 50;
    apply(update);
    EXPECT_EQ(get("EXISTS h"), "0");
    EXPECT_EQ(get("ZSCORE z m"), "2");
    EXPECT_EQ(get("TTL z"), "-1");

    DatabaseRedisKeyChange remove;
    remove.operation = DatabaseRedisKeyOperation::remove;
    // emplace returns a reference to the value it stored, so both name fields are set to z at
    // once.
    remove.key = remove.originalKey.emplace(QStringLiteral("z"));
    apply(remove);
    EXPECT_EQ(get("EXISTS z"), "0");
    EXPECT_EQ(failureOf(_session->applyRedisKeyPlan(_keys, DatabaseRedisKeyService().plan(remove))),
              QStringLiteral("Redis key \"z\" no longer exists. Refresh and retry."));
}

} // namespace
