// Typed Redis command lines as the arguments the server gets.
#include "core/errors.h"
#include "features/database/engines/redis_command.h"

#include <gtest/gtest.h>

namespace {

TEST(RedisCommand, SplitsAsRedisCliDoes)
{
    // Double quotes decode escapes, so \x41 becomes A; in single quotes \' is decoded but \n stays
    // as two characters. The dashes in a--b are inside a word and start no comment.
    const std::pair<const char *, QStringList> cases[] = {
        {"GET user:1", {"GET", "user:1"}},
        {"ZADD k -1.5 m", {"ZADD", "k", "-1.5", "m"}},
        {"SET k \"a b\"", {"SET", "k", "a b"}},
        {"ECHO \"x\\ny\"", {"ECHO", "x\ny"}},
        {"SET k 'it\\'s'", {"SET", "k", "it's"}},
        {"SET k 'a\\nb'", {"SET", "k", "a\\nb"}},
        {"ECHO \"\\x41\\\"\"", {"ECHO", "A\""}},
        {"/* call by quillfen, uuid: 1 */ PING", {"PING"}},
        {"-- note\nGET a--b", {"GET", "a--b"}},
        {"  hkeys   h  ", {"hkeys", "h"}},
        {"SET k \"\"", {"SET", "k", ""}},
    };
    for (const auto &[text, words] : cases)
        EXPECT_EQ(splitRedisCommand(QString::fromUtf8(text)), words) << text;
}

TEST(RedisCommand, RefusedLines)
{
    // A line fails when nothing is left after its comments, when a quote stays open, or when text
    // touches a closing quote.
    for (const char *text : {"", "   ", "-- only a comment", "/* tag */ ", "SET k \"open", "SET k \"a\"b", "SET k 'x"})
        EXPECT_THROW(splitRedisCommand(QString::fromUtf8(text)), StateError) << text;
}

TEST(RedisCommand, DocumentKeepsCommandFirst)
{
    // The text is compared so that key order counts; a QJsonObject would sort args before cmd.
    EXPECT_EQ(redisCommandDocument({"SET", "k", "a b"}), QStringLiteral("{\"cmd\":\"SET\",\"args\":[\"k\",\"a b\"]}"));
    EXPECT_EQ(redisCommandDocument({"PING"}), QStringLiteral("{\"cmd\":\"PING\",\"args\":[]}"));
}

} // namespace
