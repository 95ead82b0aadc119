// The portable core's pieces that need no process: ids, the JSON text and the
// multiplexer's outputs.
#include "core/json_writer.h"
#include "core/sessions.h"

#include <gtest/gtest.h>

namespace {

using namespace agent;

TEST(SessionIdTest, LettersDigitsUnderscoreAndDashUpTo64)
{
    for (const std::string &id : std::vector<std::string>{"a", "Z", "0", "_", "-", "tab-1702_X", std::string(64, 'x')})
        EXPECT_TRUE(isValidSessionId(id)) << id;
    for (const std::string &id : std::vector<std::string>{"", " ", "a b", "a.b", "a:b", "a/b", "a\\b", "a'b", "a$b", "\xc3\xa9",
             std::string(65, 'x'), std::string("a\0b", 3)})
        EXPECT_FALSE(isValidSessionId(id)) << id;
}

TEST(JsonWriterTest, StringsAreEscapedAndStayValidUtf8)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1b\x1f\0", 4), "\"\\u0001\\u001b\\u001f\\u0000\""},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\""},
        // Stray, truncated, overlong and surrogate sequences.
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xe6\xbc", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto &[text, json] : cases)
        EXPECT_EQ(jsonString(text), json) << testing::PrintToString(text);
}

TEST(JsonWriterTest, ObjectsAndArraysAreCompactInOrder)
{
    EXPECT_EQ(JsonObject().text("z", "1").number("a", -3).boolean("m", false).str(), R"({"z":"1","a":-3,"m":false})");
    EXPECT_EQ(JsonObject().str(), "{}");
    EXPECT_EQ(jsonArray({}), "[]");
    EXPECT_EQ(jsonArray({"1", "{}"}), "[1,{}]");
}

TEST(SessionListTest, ParsesOwnSessions)
{
    struct Case {
        const char *name;
        std::string output;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"empty", "", "[]"},
        {"blank", " \n\n\t\n", "[]"},
        {"foreign only", "main\t1\t1\ntrvx\t2\t1\nTRVX-a\t3\t1\n", "[]"},
        {"full line", "trvx-a\t1700000000\t3\n",
            R"([{"id":"a","name":"trvx-a","created":"1700000000","windows":3}])"},
        {"no tabs", "trvx-a", R"([{"id":"a","name":"trvx-a","created":"","windows":0}])"},
        {"two fields", "trvx-a\t17", R"([{"id":"a","name":"trvx-a","created":"17","windows":0}])"},
        {"extra tabs stay in the third field", "trvx-a\t17\t 2\tmore",
            R"([{"id":"a","name":"trvx-a","created":"17","windows":2}])"},
        {"signs and junk", "trvx-a\t1\t-4x\ntrvx-b\t1\t+7\ntrvx-c\t1\tx7\n",
            R"([{"id":"a","name":"trvx-a","created":"1","windows":-4},)"
            R"({"id":"b","name":"trvx-b","created":"1","windows":7},)"
            R"({"id":"c","name":"trvx-c","created":"1","windows":0}])"},
        {"bare prefix", "trvx-\t1\t1", R"([{"id":"","name":"trvx-","created":"1","windows":1}])"},
        {"order kept, padding trimmed", "\n  trvx-b\t2\t1\r\n\ntrvx-a\t1\t1  \n",
            R"([{"id":"b","name":"trvx-b","created":"2","windows":1},)"
            R"({"id":"a","name":"trvx-a","created":"1","windows":1}])"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sessionListJson(parseSessionList(c.output)), c.json) << c.name;
}

TEST(TerminalOverrideTest, FindsTheWholeEntryInEitherListing)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"terminal-overrides\n", false},
        {"terminal-overrides[0] *:smcup@:rmcup@\n", true},
        {"terminal-overrides[0] xterm*:XT\nterminal-overrides[1] *:smcup@:rmcup@\n", true},
        {"terminal-overrides[0] \"*:smcup@:rmcup@\"\r\n", true},
        {"terminal-overrides \"xterm*:XT:smcup@,*:smcup@:rmcup@\"\n", true},
        {"terminal-overrides xterm*:smcup@:rmcup@\n", false},
        {"terminal-overrides[0] *:smcup@:rmcup@:XT\n", false},
    };
    for (const auto &[output, present] : cases)
        EXPECT_EQ(hasTerminalOverride(output), present) << output;
}

} // namespace
