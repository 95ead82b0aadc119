/*
 * Checks the Redis commands planned for creating, updating, renaming and deleting a key, without
 * running them against a server. A change record goes through plan(), and its commands, or the
 * message of the refusal, are compared as one line of text. Where the title and the affected keys
 * matter as well, the whole plan is compared.
 */
#include "dialect_failure.h"
#include "redis_key_change.h"

#include <gtest/gtest.h>

namespace {

using T = DatabaseRedisKeyType;
using O = DatabaseRedisKeyOperation;

// Describes an edit of the list "k" that held ["a"] with a TTL of 30. Whatever the arguments
// repeat from that state counts as unchanged and must produce no command.
DatabaseRedisKeyChange updating(const QString &key, const QString &value, int ttl)
{
    DatabaseRedisKeyChange change;
    change.operation = O::update;
    change.originalKey = QStringLiteral("k");
    change.key = key;
    change.type = T::list;
    change.originalType = T::list;
    change.value = value;
    change.originalValue = QStringLiteral("[\"a\"]");
    change.ttl = ttl;
    change.originalTtl = 30;
    return change;
}

// Turns success and refusal into the same kind of string, so one expected column covers both:
// commands are joined by " | ", and a refusal reads "format: " and its message.
QString planned(const DatabaseRedisKeyChange &change)
{
    return textOrFailure([&] { return DatabaseRedisKeyService().plan(change).commands.join(" | "); });
}

TEST(RedisKeyPlan, CreatesEachTypeWithQuotedArguments)
{
    struct Case {
        T type;
        QString value;
        QString expected;
    };
    // JSON items that are not strings are passed as their JSON text, so null becomes "null" and
    // [2] becomes "[2]". A score may be a number or numeric text, and " 3 " is trimmed to 3. A
    // stream entry without an id gets "*", which lets Redis assign one, and its fields may come
    // under "fields" or "message".
    const QList<Case> cases = {
        {T::string, "line\n\"q\"\\", "SET \"k\" \"line\\n\\\"q\\\"\\\\\""},
        {T::list, "[\"a b\", 1, null, [2]]", "RPUSH \"k\" \"a b\" \"1\" \"null\" \"[2]\""},
        {T::set, "[true]", "SADD \"k\" \"true\""},
        {T::hash, "{\"a\": 1, \"b\": {\"c\": \"d\"}}", "HSET \"k\" \"a\" \"1\" \"b\" \"{\\\"c\\\":\\\"d\\\"}\""},
        {T::sortedSet, "{\"m\": 2.5, \"n\": \" 3 \"}", "ZADD \"k\" 2.5 \"m\" 3 \"n\""},
        {T::stream, "[{\"fields\": {\"f\": \"v\"}}, {\"id\": \"5-1\", \"message\": {\"g\": 1}}]",
         "XADD \"k\" \"*\" \"f\" \"v\" | XADD \"k\" \"5-1\" \"g\" \"1\""},
        {T::json, "{ \"a\" : [1, 2] }", "JSON.SET \"k\" $ \"{\\\"a\\\":[1,2]}\""},
        {T::list, "[]", "format: List requires at least one value."},
        {T::set, "{}", "format: Set value must be a JSON array."},
        {T::hash, "[1]", "format: Hash value must be a non-empty JSON object."},
        {T::hash, "{", "format: Hash must contain valid JSON."},
        {T::json, "nope", "format: JSON value must contain valid JSON."},
        {T::sortedSet, "{\"m\": \"high\"}", "format: Invalid score for \"m\"."},
        {T::sortedSet, "{}", "format: Sorted set value must be a non-empty JSON object of member-to-score pairs."},
        {T::stream, "[1]", "format: Each stream entry must be a JSON object."},
        {T::stream, "[{\"fields\": {}}]", "format: Each stream entry requires non-empty fields."},
        {T::stream, "{}", "format: Stream value must be a non-empty JSON array of entries."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(planned(creatingKey(c.type, c.value)), c.expected) << qPrintable(c.value);
    // The table uses the default TTL of -1, which adds no command; 60 adds an EXPIRE after the key
    // has been written, since EXPIRE needs an existing key.
    const DatabaseRedisKeyPlan plan = DatabaseRedisKeyService().plan(creatingKey(T::sortedSet, "{\"m\": 1}", 60));
    EXPECT_EQ(plan, (DatabaseRedisKeyPlan{"Create sorted set key \"k\"", {"ZADD \"k\" 1 \"m\"", "EXPIRE \"k\" 60"}, {}, {"k"}}));
}

TEST(RedisKeyPlan, UpdatesOnlyWhatChanged)
{
    EXPECT_EQ(planned(updating("k", "[\"a\"]", -1)), "PERSIST \"k\"");
    EXPECT_EQ(planned(updating("k", "[\"a\"]", 30)), "format: No Redis key changes were made.");
    // A changed value is rewritten by DEL and a fresh RPUSH. DEL drops the TTL with the key, so
    // EXPIRE is needed again although 30 did not change.
    EXPECT_EQ(planned(updating("k", "[\"b\"]", 30)), "DEL \"k\" | RPUSH \"k\" \"b\" | EXPIRE \"k\" 30");
    const DatabaseRedisKeyPlan rename = DatabaseRedisKeyService().plan(updating("k2", "[\"a\"]", 30));
    // RENAME carries the TTL along, so no EXPIRE follows. The old name is listed before the new
    // one in the plan's two key lists.
    EXPECT_EQ(rename, (DatabaseRedisKeyPlan{"Update Redis key \"k\"", {"RENAME \"k\" \"k2\""}, {"k"}, {"k2"}}));
    DatabaseRedisKeyChange cut = updating("k", "[\"a\"]", 99);
    // With a truncated original, changing the TTL is still allowed because it leaves the value
    // alone. Rewriting would delete the elements that were not read, so a changed value is
    // refused.
    cut.originalValueTruncated = true;
    EXPECT_EQ(planned(cut), "EXPIRE \"k\" 99");
    cut.value = QStringLiteral("[\"a\", \"b\"]");
    EXPECT_EQ(planned(cut), "format: Only part of this value was read, so it cannot be rewritten here.");
}

TEST(RedisKeyPlan, RefusesMissingNamesAndBadTtl)
{
    DatabaseRedisKeyChange remove;
    remove.operation = O::remove;
    remove.key = QStringLiteral("k");
    // A removal goes by originalKey, not by key, so filling in key alone is not enough.
    EXPECT_EQ(planned(remove), "format: Original key name is required.");
    remove.originalKey = QStringLiteral(" k ");
    EXPECT_EQ(DatabaseRedisKeyService().plan(remove),
              (DatabaseRedisKeyPlan{"Delete Redis key \"k\"", {"DEL \"k\""}, {"k"}, {}}));
    EXPECT_EQ(planned(creatingKey(T::string, "v", 0)), "format: TTL must be -1 or a positive number.");
    DatabaseRedisKeyChange blank = creatingKey(T::string, "v");
    blank.key = QStringLiteral("  ");
    EXPECT_EQ(planned(blank), "format: Key name is required.");
    // ReJSON-RL is the type name Redis reports for RedisJSON values. Names match in either case,
    // and "none", the reply for a key that does not exist, falls back to string.
    EXPECT_EQ(redis_key_type::fromRedisName("ReJSON-RL"), T::json);
    EXPECT_EQ(redis_key_type::fromRedisName("none"), T::string);
    EXPECT_EQ(redis_key_type::fromRedisName("ZSET"), T::sortedSet);
}

} // namespace
