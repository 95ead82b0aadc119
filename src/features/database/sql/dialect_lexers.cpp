/*
 * Puts together the token rules of each dialect and hands out lexers that use them. rulesOf says
 * which quoting and comment rules a dialect has, makeRooter turns that into an ordered list of
 * builders, and dialectRooter keeps one finished list per dialect for dialectLexer to pass on.
 */
#include "features/database/sql/dialect_lexers.h"

#include "features/database/sql/dialect_keywords.h"
#include "features/database/sql/dialect_token_builders.h"

namespace sql {

namespace {

// The dialects differ only in their quoting rules, their comment rule and their keywords.
struct DialectRules {
    bool backQuotes = false;
    bool brackets = false;
    // Brings in PgEscapeStringTokenBuilder as well as the dollar quotes.
    bool dollarQuotes = false;
    // Puts MySQLCommentBuilder in the place of CommentBuilder; a dialect has one or the other.
    bool mysqlComments = false;
    bool backslashEscapes = false;
};

DialectRules rulesOf(DialectType dialect)
{
    // Members not named stay false, and Oracle has none set. Without a default label, compilers
    // can warn when a new dialect is missing here.
    switch (dialect) {
    case DialectType::mysql:
        return {.backQuotes = true, .mysqlComments = true, .backslashEscapes = true};
    case DialectType::pg:
        return {.dollarQuotes = true};
    case DialectType::mssql:
        return {.brackets = true};
    case DialectType::sqlite:
        return {.backQuotes = true, .brackets = true};
    case DialectType::mongodb:
        return {.backQuotes = true, .backslashEscapes = true};
    case DialectType::redis:
        return {.backslashEscapes = true};
    case DialectType::oracle:
        break;
    }
    return {};
}

TokenRooter makeRooter(DialectType dialect)
{
    const DialectRules rules = rulesOf(dialect);
    std::vector<std::unique_ptr<TokenBuilder>> builders;
    builders.push_back(std::make_unique<EOFTokenBuilder>());
    builders.push_back(std::make_unique<SpaceTokenBuilder>());
    // The order of the builders is part of the rules: bracket and dollar quotes come before words
    // and punctuation, which could otherwise take their opening characters as tokens of their own.
    if (rules.brackets)
        builders.push_back(std::make_unique<BracketValueTokenBuilder>());
    if (rules.dollarQuotes) {
        builders.push_back(std::make_unique<PgDollarQuotedTokenBuilder>());
        builders.push_back(std::make_unique<PgEscapeStringTokenBuilder>());
    }
    builders.push_back(std::make_unique<KeyWordTokenBuilder>(dialectKeywords(dialect)));
    builders.push_back(std::make_unique<SingleQValueTokenBuilder>(rules.backslashEscapes));
    builders.push_back(std::make_unique<DoubleQValueTokenBuilder>(rules.backslashEscapes));
    if (rules.backQuotes)
        builders.push_back(std::make_unique<BackQValueTokenBuilder>());
    builders.push_back(std::make_unique<NumberTokenBuilder>());
    if (rules.mysqlComments)
        builders.push_back(std::make_unique<MySQLCommentBuilder>());
    else
        builders.push_back(std::make_unique<CommentBuilder>());
    builders.push_back(std::make_unique<PunctuationTokenBuilder>());
    return TokenRooter(std::move(builders));
}

} // namespace

const TokenRooter &dialectRooter(DialectType dialect)
{
    // Indexed by the enum's value, so the entries must stand in the order of DialectType: pg has
    // the value 2 and is the third. A new dialect needs its entry at the matching place. The first
    // call builds the lists of all dialects, whichever one it asks for.
    static const TokenRooter rooters[] = {
        makeRooter(DialectType::mysql),  makeRooter(DialectType::oracle), makeRooter(DialectType::pg),
        makeRooter(DialectType::mssql),  makeRooter(DialectType::sqlite), makeRooter(DialectType::redis),
        makeRooter(DialectType::mongodb),
    };
    return rooters[static_cast<int>(dialect)];
}

Lexer dialectLexer(DialectType dialect, QString text)
{
    return Lexer(dialectRooter(dialect), std::move(text));
}

Lexer createLexer(QString text)
{
    return dialectLexer(DialectType::redis, std::move(text));
}

} // namespace sql
