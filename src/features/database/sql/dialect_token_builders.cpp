/*
 * Recognises MySQL comments and PostgreSQL dollar quotes. On success a rule leaves the scanner on
 * the token's last character; on nullopt the scanner may already have moved, and the rule does not
 * put it back.
 */
#include "features/database/sql/dialect_token_builders.h"

#include "features/database/sql/char_class.h"

namespace sql {

std::optional<TokenType> MySQLCommentBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    if (scanner.current() == u'#') {
        takeLineCommentRest(scanner);
        return TokenType::comment;
    }
    if (scanner.startWith(u"--")) {
        scanner.next();
        const char16_t third = scanner.nextCharN();
        // "-- x" has a space in third place and is a comment, "--1" is not. A newline or tab
        // counts too, while the null character is excluded although it sorts below the space.
        const bool spaced = third != u'\0' && (third <= u' ' || third == u'\x7f');
        if (!spaced)
            return std::nullopt;
        takeLineCommentRest(scanner);
        return TokenType::comment;
    }
    if (takeBlockComment(scanner))
        return TokenType::comment;
    return std::nullopt;
}

std::optional<TokenType> PgDollarQuotedTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    if (scanner.current() != u'$' || !scanner.next())
        return std::nullopt;
    if (scanner.current() != u'$') {
        // A digit cannot begin a tag, so the parameter "$1" is turned down here.
        if (!Char::isTagStart(scanner.current()))
            return std::nullopt;
        while (true) {
            if (!scanner.next())
                return std::nullopt;
            const char16_t c = scanner.current();
            if (c == u'$')
                break;
            if (!Char::isLetter(c) && !Char::isDigit(c) && c != u'_')
                return std::nullopt;
        }
    }
    const QString delimiter = scanner.subString(lexer.start, scanner.pos);
    while (scanner.next()) {
        if (scanner.startWith(delimiter)) {
            // Moves to the delimiter's last character: in "$a$x$a$" the closing one begins at
            // offset 4, and two steps lead to offset 6.
            scanner.nextN(static_cast<int>(delimiter.size()) - 1);
            return TokenType::singleQValue;
        }
    }
    return std::nullopt;
}

} // namespace sql
