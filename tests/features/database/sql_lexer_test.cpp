/*
 * Runs short texts in seven dialects through the SQL lexer and compares the complete cut with an
 * expected string. Most cases go through cut, which builds a lexer for the dialect, drains it with
 * tokens() and renders kind and value of each token, so one comparison checks kinds, boundaries
 * and order together. The other tests drive scan, scanWhere and trimEndWhere directly, or read the
 * keyword sets. A Lexer keeps its place from call to call, so the order of calls inside a test
 * matters.
 */
#include "features/database/sql/dialect_keywords.h"
#include "features/database/sql/dialect_lexers.h"

#include <gtest/gtest.h>

using namespace sql;

namespace {

// These short labels are the format of the expected strings in the tables below, so renaming one
// breaks each case that uses it. The switch has no default, which lets a compiler that warns about
// unhandled enum values point at a new TokenType; until it gets a label it prints as "?".
const char *typeName(TokenType type)
{
    switch (type) {
    case TokenType::eof:
        return "eof";
    case TokenType::invalid:
        return "invalid";
    case TokenType::whitespace:
        return "ws";
    case TokenType::comment:
        return "comment";
    case TokenType::keyword:
        return "kw";
    case TokenType::ident:
        return "ident";
    case TokenType::number:
        return "num";
    case TokenType::singleQValue:
        return "sq";
    case TokenType::doubleQValue:
        return "dq";
    case TokenType::backQValue:
        return "bq";
    case TokenType::bracketValue:
        return "br";
    case TokenType::punctuation:
        return "p";
    }
    return "?";
}

// "type:value" per token, joined by " | ", so a failure shows the whole cut.
std::string cut(DialectType dialect, const QString &text)
{
    Lexer lexer = dialectLexer(dialect, text);
    QStringList parts;
    // Both values go into a single arg call, which fills the two places in one pass. Chained calls
    // would expand a "%2" that happens to stand in the token text.
    for (const Token &token : lexer.tokens())
        parts << QStringLiteral("%1:%2").arg(QLatin1StringView(typeName(token.type)), token.value);
    return parts.join(QStringLiteral(" | ")).toStdString();
}

constexpr DialectType kAllDialects[] = {DialectType::mysql,  DialectType::oracle, DialectType::pg,
                                        DialectType::mssql,  DialectType::sqlite, DialectType::redis,
                                        DialectType::mongodb};
// The dialects in which the words select, Select and SELECT must all come out as keywords and
// customers as an identifier. Redis and MongoDB do not go through that test.
constexpr DialectType kSqlDialects[] = {DialectType::mysql, DialectType::oracle, DialectType::pg,
                                        DialectType::mssql, DialectType::sqlite};

// The expected cut is a std::string and not a C string, because one case holds a NUL character in
// the middle and needs an explicit length.
struct CutCase {
    DialectType dialect;
    QString text;
    std::string tokens;
};

} // namespace

TEST(SqlLexer, EmptyTextYieldsOneEofThenEofsWithoutPlace)
{
    Lexer lexer = dialectLexer(DialectType::pg, QString());
    const Token first = lexer.scan();
    EXPECT_EQ(first.type, TokenType::eof);
    EXPECT_EQ(first.value, QString());
    EXPECT_EQ(first.start, (Pos{0, 1, 1}));
    EXPECT_EQ(first.end, (Pos{0, 1, 1}));
    // The flag is already set after the first eof, before a second scan is made.
    EXPECT_TRUE(lexer.isEnd);
    const Token after = lexer.scan();
    EXPECT_EQ(after.type, TokenType::eof);
    EXPECT_EQ(after.start, Pos::none());
    EXPECT_EQ(after.end, Pos::none());
}

// The list from tokens() leaves out the closing eof, so a text of one letter gives exactly one
// token.
TEST(SqlLexer, TokensCoverTheTextWithoutTrailingEof)
{
    Lexer single = dialectLexer(DialectType::mysql, QStringLiteral("a"));
    const QList<Token> tokens = single.tokens();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens.first().type, TokenType::ident);
    // The end of a token is the place of its last character, not the one after it, so a token of
    // one character starts and ends at the same place.
    EXPECT_EQ(tokens.first().start, tokens.first().end);

    Lexer lexer = dialectLexer(DialectType::pg, QStringLiteral("x\r\ny x\ry x\n\ny"));
    QList<Pos> ys;
    for (const Token &token : lexer.tokens()) {
        if (token.value == QStringLiteral("y"))
            ys << token.start;
    }
    EXPECT_EQ(ys, (QList<Pos>{{3, 2, 1}, {7, 3, 1}, {12, 5, 1}}));
}

// A doubled single quote ends one string and starts the next, so 'it''s' gives two sq tokens,
// while a doubled ] stays inside one bracket value. A NUL character in the text gives a token of
// type eof although b still follows, so the type alone does not prove that the text is used up.
// That case counts its length by hand: 7 for ident:a, 3 for the separator, 5 for eof with the NUL,
// 3 and 7 again, which makes 25.
TEST(SqlLexer, GenericRulesCutAsTheServersRead)
{
    const CutCase cases[] = {
        {DialectType::pg, QStringLiteral("--\nSELECT 1"), "comment:--\n | kw:SELECT | ws:  | num:1"},
        {DialectType::oracle, QStringLiteral("-- c\r\nSELECT"), "comment:-- c\r\n | kw:SELECT"},
        {DialectType::sqlite, QStringLiteral("-- c\rx"), "comment:-- c\r | ident:x"},
        {DialectType::mssql, QStringLiteral("-- to the end"), "comment:-- to the end"},
        {DialectType::pg, QStringLiteral("/**/1"), "comment:/**/ | num:1"},
        {DialectType::pg, QStringLiteral("/*/"), "p:/ | p:* | p:/"},
        {DialectType::pg, QStringLiteral("/* a"), "p:/ | p:* | ws:  | ident:a"},
        {DialectType::mysql, QStringLiteral("'a\\'b'"), "sq:'a\\'b'"},
        {DialectType::mysql, QStringLiteral("\"a\\\"b\""), "dq:\"a\\\"b\""},
        // Standard strings take a backslash as it is; only E'' strings escape with it.
        {DialectType::pg, QStringLiteral("'a\\' -- c"), "sq:'a\\' | ws:  | comment:-- c"},
        {DialectType::sqlite, QStringLiteral("\"a\\\"b"), "dq:\"a\\\" | ident:b"},
        {DialectType::pg, QStringLiteral("E'a\\'b'"), "sq:E'a\\'b'"},
        {DialectType::mysql, QStringLiteral("`a\\`b`"), "bq:`a\\` | ident:b | p:`"},
        {DialectType::pg, QStringLiteral("'it''s'"), "sq:'it' | sq:'s'"},
        {DialectType::pg, QStringLiteral("'abc"), "p:' | ident:abc"},
        {DialectType::pg, QStringLiteral("'a\\"), "p:' | ident:a | p:\\"},
        {DialectType::mssql, QStringLiteral("[a]]b]"), "br:[a]]b]"},
        {DialectType::mssql, QStringLiteral("[abc"), "p:[ | ident:abc"},
        {DialectType::pg, QStringLiteral("1abc"), "num:1 | ident:abc"},
        {DialectType::pg, QStringLiteral("-1"), "p:- | num:1"},
        {DialectType::pg, QStringLiteral("1e5"), "num:1 | ident:e5"},
        {DialectType::pg, QStringLiteral("1.2.3"), "num:1.2 | num:.3"},
        {DialectType::pg, QStringLiteral("1. ."), "num:1. | ws:  | p:."},
        {DialectType::oracle, QStringLiteral("$x _x"), "ident:$x | ws:  | ident:_x"},
        {DialectType::pg, QString::fromUtf8("\xc3\xa9"), "invalid:\xc3\xa9"},
        {DialectType::pg, QStringLiteral("a\fb"), "ident:a | ws:\f | ident:b"},
        {DialectType::redis, QStringLiteral("user:1"), "ident:user | p:: | num:1"},
        {DialectType::pg, QString::fromUtf16(u"a\0b", 3), std::string("ident:a | eof:\0 | ident:b", 25)},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(cut(c.dialect, c.text), c.tokens) << c.text.toStdString();
}

// The same text is often listed under several dialects, because a quoting rule must hold where it
// belongs and stay off elsewhere. Brackets quote in mssql and sqlite but are punctuation in mysql
// and pg; backquotes quote in mysql, sqlite and mongodb but not in pg, oracle, mssql or redis.
TEST(SqlLexer, DialectRulesCutAsTheServersRead)
{
    // The pg cases cover dollar quotes. The closing tag must equal the opening one in case too, so
    // $TAG$ runs past $tag$ and ends at the next $TAG$; with no such end the tag is read as an
    // identifier. $$$$ is an empty string between two empty tags, and a dash cannot be part of a
    // tag, so $a-b$ falls apart. In mysql two dashes at the very end of the text, as in a--, are
    // no comment, since nothing follows them.
    const CutCase cases[] = {
        // MySQL reads "#" to the end of the line and "--" followed by any whitespace or
        // control character as comments.
        {DialectType::mysql, QStringLiteral("# note\nSELECT 1"), "comment:# note\n | kw:SELECT | ws:  | num:1"},
        {DialectType::mysql, QStringLiteral("#note\nx"), "comment:#note\n | ident:x"},
        {DialectType::mysql, QStringLiteral("--x"), "p:- | p:- | ident:x"},
        {DialectType::mysql, QStringLiteral("-- \n"), "comment:-- \n"},
        {DialectType::mysql, QStringLiteral("--\tx\ny"), "comment:--\tx\n | ident:y"},
        {DialectType::mysql, QStringLiteral("--\nDELETE"), "comment:--\n | kw:DELETE"},
        {DialectType::mysql, QStringLiteral("a--"), "ident:a | p:- | p:-"},
        {DialectType::mysql, QStringLiteral("/*!40101 SET x=1 */"), "comment:/*!40101 SET x=1 */"},
        {DialectType::pg, QStringLiteral("#x"), "p:# | ident:x"},
        {DialectType::pg, QStringLiteral("$tag$ a ; b $tag$"), "sq:$tag$ a ; b $tag$"},
        {DialectType::pg, QStringLiteral("$$a;b$$"), "sq:$$a;b$$"},
        {DialectType::pg, QStringLiteral("$$$$"), "sq:$$$$"},
        {DialectType::pg, QStringLiteral("$TAG$ x $tag$ y $TAG$"), "sq:$TAG$ x $tag$ y $TAG$"},
        {DialectType::pg, QStringLiteral("$TAG$ x $tag$"), "ident:$TAG$ | ws:  | ident:x | ws:  | ident:$tag$"},
        {DialectType::pg, QStringLiteral("$1"), "ident:$1"},
        {DialectType::pg, QStringLiteral("$a-b$"), "ident:$a | p:- | ident:b$"},
        {DialectType::mssql, QStringLiteral("[my table]"), "br:[my table]"},
        {DialectType::sqlite, QStringLiteral("[my table]"), "br:[my table]"},
        {DialectType::mysql, QStringLiteral("[my table]"), "p:[ | ident:my | ws:  | kw:table | p:]"},
        {DialectType::pg, QStringLiteral("[a]"), "p:[ | ident:a | p:]"},
        {DialectType::sqlite, QStringLiteral("`a b`"), "bq:`a b`"},
        {DialectType::mongodb, QStringLiteral("`a b`"), "bq:`a b`"},
        {DialectType::pg, QStringLiteral("`a`"), "p:` | ident:a | p:`"},
        {DialectType::oracle, QStringLiteral("`a`"), "p:` | ident:a | p:`"},
        {DialectType::mssql, QStringLiteral("`a`"), "p:` | ident:a | p:`"},
        {DialectType::redis, QStringLiteral("`a`"), "p:` | ident:a | p:`"},
        {DialectType::mongodb, QStringLiteral("{$match: 1}"), "p:{ | kw:$match | p:: | ws:  | num:1 | p:}"},
        {DialectType::mongodb, QStringLiteral("db.users.find"), "kw:db | p:. | ident:users | p:. | kw:find"},
        {DialectType::redis, QStringLiteral("ZADD k -1.5 m"), "kw:ZADD | ws:  | ident:k | ws:  | p:- | num:1.5 | ws:  | ident:m"},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(cut(c.dialect, c.text), c.tokens) << c.text.toStdString();
}

// Only the lookup ignores case. The token keeps the spelling of the text, which is why the
// expected value is built from the word as it was written.
TEST(SqlLexer, KeywordsIgnoreCaseInEverySqlDialect)
{
    for (const DialectType dialect : kSqlDialects) {
        for (const QString &word : {QStringLiteral("select"), QStringLiteral("Select"), QStringLiteral("SELECT")})
            EXPECT_EQ(cut(dialect, word), "kw:" + word.toStdString()) << static_cast<int>(dialect);
        // An ordinary name guards against a lookup that would accept every word.
        EXPECT_EQ(cut(dialect, QStringLiteral("customers")), "ident:customers");
    }
}

// The sizes are exact, so adding or removing a word in one of the lists means changing its number
// here as well.
TEST(SqlLexer, KeywordSetsHoldTheirListedWords)
{
    const std::pair<DialectType, qsizetype> sizes[] = {
        {DialectType::mysql, 731}, {DialectType::pg, 374},    {DialectType::oracle, 275},
        {DialectType::mssql, 472}, {DialectType::sqlite, 147}, {DialectType::redis, 216},
        {DialectType::mongodb, 107},
    };
    for (const auto &[dialect, size] : sizes)
        EXPECT_EQ(dialectKeywords(dialect).size(), size) << static_cast<int>(dialect);
    // A word stored in lower or mixed case would leave the sizes above unchanged, so the spelling
    // of each entry is checked by itself.
    for (const DialectType dialect : kAllDialects) {
        for (const QString &word : dialectKeywords(dialect))
            EXPECT_EQ(word, word.toUpper());
    }
}

// The cut works from the end and stops at the first token the predicate refuses. In "select 1 ; --
// x\n;" it drops the last semicolon, the comment, the blanks and the first semicolon and stops at
// 1, so the blank between select and 1 stays.
TEST(SqlLexer, TrimEndCutsTrailingDelimitersOnly)
{
    const auto delimiterOrBlank = [](const Token &token) {
        return token.type == TokenType::whitespace || token.type == TokenType::comment ||
               (token.type == TokenType::punctuation && token.value == QStringLiteral(";"));
    };
    // A text made up only of matching tokens trims to nothing, while a leading comment is kept as
    // soon as a real token follows it.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("select 1 ; -- x\n;"), QStringLiteral("select 1")},
        {QStringLiteral("  -- only"), QString()},
        {QStringLiteral(" -- lead\n select 1"), QStringLiteral(" -- lead\n select 1")},
        {QString(), QString()},
    };
    for (const auto &[text, trimmed] : cases) {
        Lexer lexer = dialectLexer(DialectType::pg, text);
        EXPECT_EQ(lexer.trimEndWhere(delimiterOrBlank), trimmed) << text.toStdString();
    }
}

// A match is consumed: the semicolon stands at cursor 5, and the next scan returns the blank
// behind it. A search without a match returns no token but has read the rest of the text, so the
// lexer is at its end and cannot be searched again from the old place.
TEST(SqlLexer, ScanWhereSkipsToTheFirstMatch)
{
    Lexer lexer = createLexer(QStringLiteral("GET a; SET b"));
    const auto semicolon = [](const Token &token) { return token.value == QStringLiteral(";"); };
    const std::optional<Token> first = lexer.scanWhere(semicolon);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start.cursor, 5);
    EXPECT_EQ(lexer.scan().type, TokenType::whitespace);
    EXPECT_FALSE(lexer.scanWhere(semicolon));
    EXPECT_TRUE(lexer.isEnd);
}
