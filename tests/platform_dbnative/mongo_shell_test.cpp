// The mongo shell statements libdbnative reads, and what it makes of their arguments.
#include "engine.h"
#include "mongo_shell.h"

#include <gtest/gtest.h>

namespace {

using namespace dbnative;

TEST(MongoShell, StatementsAndTheirCalls)
{
    const ShellStatement find = parseShellStatement(
        "/* call by quillfen, uuid: x */ db.users.find({name: 'A\\'n', age: {$gt: 5}, 'a.b': -1.5e3, t: true}, {_id: 0})"
        ".sort({age: -1}).limit(10);");
    EXPECT_EQ(find.kind, ShellStatement::Kind::Collection);
    EXPECT_EQ(find.collection, "users");
    ASSERT_EQ(find.calls.size(), 3u);
    EXPECT_EQ(find.calls[0].name, "find");
    EXPECT_EQ(find.calls[0].args[0], "{\"name\":\"A'n\",\"age\":{\"$gt\":5},\"a.b\":-1.5e3,\"t\":true}");
    EXPECT_EQ(find.calls[0].args[1], "{\"_id\":0}");
    EXPECT_EQ(find.calls[1].args[0], "{\"age\":-1}");
    EXPECT_EQ(find.calls[2].args[0], "10");

    const ShellStatement sibling = parseShellStatement("db.getSiblingDB(\"sales\").getCollection('my orders').insertOne("
                                                       "{_id: ObjectId('0123456789abcdef01234567'), at: ISODate('2024-01-01T00:00:00Z'),"
                                                       " n: NumberLong(5), r: /a+b/i, list: [1, 'two', null,],})");
    EXPECT_EQ(sibling.database, std::optional<std::string>("sales"));
    EXPECT_EQ(sibling.collection, "my orders");
    EXPECT_EQ(sibling.calls[0].args[0],
              "{\"_id\":{\"$oid\":\"0123456789abcdef01234567\"},\"at\":{\"$date\":\"2024-01-01T00:00:00Z\"},"
              "\"n\":{\"$numberLong\":\"5\"},\"r\":{\"$regularExpression\":{\"pattern\":\"a+b\",\"options\":\"i\"}},"
              "\"list\":[1,\"two\",null]}");

    const ShellStatement version = parseShellStatement("db.version()");
    EXPECT_EQ(version.kind, ShellStatement::Kind::Database);
    EXPECT_EQ(version.calls[0].name, "version");
    EXPECT_EQ(parseShellStatement("use sales").word, "sales");
    EXPECT_EQ(parseShellStatement("  show dbs ; ").kind, ShellStatement::Kind::Show);
    EXPECT_EQ(parseShellStatement("db['odd name'].countDocuments({})").collection, "odd name");
}

TEST(MongoShell, RefusedTexts)
{
    for (const char *bad : {"", "db", "db.users", "users.find()", "db.users.find({a: 1)", "db.users.find({a: 'x})",
                            "db.users.find() extra", "db.c.find({a: Foo(1)})", "db.c.find({a: \"\\u12\"})", "show", "use ",
                            "db.c.find({a: 1}).limit(1) db"})
        EXPECT_THROW(parseShellStatement(bad), EngineError) << bad;
}

} // namespace
