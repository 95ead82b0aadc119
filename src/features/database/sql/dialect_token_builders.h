#pragma once

#include "features/database/sql/token_builder.h"

namespace sql {

// MySQL's comments, as the server reads them: "#" to the end of the line; "--" to the end of
// the line when a whitespace or control character follows it ("--x" is two minus signs);
// "/*" to the first "*/" ("/*!" and "/*+" included).
class MySQLCommentBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// PostgreSQL's dollar quotes: "$$" or "$tag$" (a letter or '_', then letters, digits and '_')
// up to the same delimiter, compared case-sensitively. A single-quoted value by type.
class PgDollarQuotedTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

} // namespace sql
