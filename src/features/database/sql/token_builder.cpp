/*
 * Recognises the tokens of the dialects with small rules that a rooter asks in list order. Order
 * matters where two rules accept the same start: the rule for E'...' has to come before the
 * identifier rule, which would take the E alone. Rules for runs look one character ahead and step
 * only while it belongs to the token, so they stop on its last character. A rule that fails
 * returns nothing and leaves it to the rooter to rewind the scanner.
 */
#include "features/database/sql/token_builder.h"

#include "features/database/sql/char_class.h"

namespace sql {

TokenRooter::TokenRooter(std::vector<std::unique_ptr<TokenBuilder>> builders)
    : _builders(std::move(builders))
{
}

std::optional<TokenType> TokenRooter::matchToken(LexerContext &lexer) const
{
    for (const auto &builder : _builders) {
        if (const std::optional<TokenType> type = builder->matchToken(lexer))
            return type;
        lexer.scanner.pos = lexer.start;
    }
    // The scanner is back on the token's start here, so the caller can deal with the character no
    // rule accepted.
    return std::nullopt;
}

std::optional<TokenType> EOFTokenBuilder::matchToken(LexerContext &lexer) const
{
    const Scanner &scanner = lexer.scanner;
    // current() also gives 0 past the end, but the length is compared first to make that case
    // plain; a real NUL inside the text ends it just the same.
    if (scanner.pos.cursor >= scanner.length() || scanner.current() == u'\0')
        return TokenType::eof;
    return std::nullopt;
}

std::optional<TokenType> SpaceTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    if (!Char::isWhitespace(scanner.current()))
        return std::nullopt;
    // nextCharN gives 0 at the end of the text, which is no whitespace, so the loop needs no
    // bounds check of its own.
    while (Char::isWhitespace(scanner.nextCharN()))
        scanner.next();
    return TokenType::whitespace;
}

void takeLineCommentRest(Scanner &scanner)
{
    while (scanner.next()) {
        const char16_t c = scanner.current();
        if (c == u'\n')
            return;
        if (c == u'\r') {
            // Takes the line feed of "\r\n" along; otherwise it would be left over as a whitespace
            // token.
            if (scanner.nextCharN() == u'\n')
                scanner.next();
            return;
        }
    }
}

bool takeBlockComment(Scanner &scanner)
{
    if (!scanner.startWith(u"/*"))
        return false;
    scanner.next();
    while (scanner.next()) {
        if (scanner.current() == u'*' && scanner.nextCharN() == u'/') {
            scanner.next();
            return true;
        }
    }
    // Without a closing mark the scanner has run to the end of the text. A caller that goes on to
    // other rules has to put it back.
    return false;
}

std::optional<TokenType> CommentBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    if (scanner.startWith(u"--")) {
        // Moves to the second dash, where takeLineCommentRest expects to start. In "--" followed
        // at once by a line break, the break is then the first character it looks at.
        scanner.next();
        takeLineCommentRest(scanner);
        return TokenType::comment;
    }
    if (takeBlockComment(scanner))
        return TokenType::comment;
    return std::nullopt;
}

std::optional<TokenType> NumberTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    const auto takeDigits = [&scanner] {
        while (Char::isDigit(scanner.nextCharN()))
            scanner.next();
    };
    // A lone '.' is declined, so that the dot in "t.id" can become punctuation.
    if (scanner.current() == u'.') {
        if (!Char::isDigit(scanner.nextCharN()))
            return std::nullopt;
        takeDigits();
        return TokenType::number;
    }
    if (!Char::isDigit(scanner.current()))
        return std::nullopt;
    takeDigits();
    // The dot is taken even with no digit after it, so "1." is one number. Only one dot is taken:
    // "1.2.3" stops after "1.2".
    if (scanner.nextCharN() == u'.') {
        scanner.next();
        takeDigits();
    }
    return TokenType::number;
}

std::optional<TokenType> IdentTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    const char16_t first = scanner.current();
    if (!Char::isIdent(first))
        return std::nullopt;
    while (Char::isIdent(scanner.nextCharN()))
        scanner.next();
    if (Char::isDigit(first))
        return std::nullopt;
    return TokenType::ident;
}

// Keeps a reference to the set, which must outlive this rule. The set has to hold its words in
// upper case, since that is the form looked up.
KeyWordTokenBuilder::KeyWordTokenBuilder(const QSet<QString> &keywordSet)
    : _keywordSet(keywordSet)
{
}

std::optional<TokenType> KeyWordTokenBuilder::matchToken(LexerContext &lexer) const
{
    if (!IdentTokenBuilder::matchToken(lexer))
        return std::nullopt;
    // The base rule left the scanner on the word's last character, and subString includes both
    // ends, so this is the whole word.
    const QString word = lexer.scanner.subString(lexer.start, lexer.scanner.pos).toUpper();
    return _keywordSet.contains(word) ? TokenType::keyword : TokenType::ident;
}

BetweenTokenBuilder::BetweenTokenBuilder(QString left, QString right, bool allowEscape, TokenType tokenType)
    : _left(std::move(left)),
      _right(std::move(right)),
      _allowEscape(allowEscape),
      _tokenType(tokenType)
{
}

std::optional<TokenType> BetweenTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    // The first code units are compared before the whole marks: every token of a script
    // is tried here, and every character of a string.
    if (_left.isEmpty() || _right.isEmpty() || scanner.current() != _left.front().unicode()
        || !scanner.startWith(_left))
        return std::nullopt;
    const char16_t rightFirst = _right.front().unicode();
    // Moves to the last character of the left mark, since the loop steps before it looks. For "'"
    // that is no move, for "E'" it is one.
    scanner.nextN(static_cast<int>(_left.size()) - 1);
    while (scanner.next()) {
        // The escape is tested before the right mark. With escapes on, 'a\'b' is one value; with
        // them off, the value ends at the second quote, after the backslash.
        if (_allowEscape && scanner.current() == Char::escape) {
            scanner.next();
            continue;
        }
        // The first right mark closes the value, so 'it''s' comes out as two adjacent values, 'it'
        // and 's'.
        if (scanner.current() == rightFirst && scanner.startWith(_right)) {
            scanner.nextN(static_cast<int>(_right.size()) - 1);
            return _tokenType;
        }
    }
    return std::nullopt;
}

SingleQValueTokenBuilder::SingleQValueTokenBuilder(bool backslashEscapes)
    : BetweenTokenBuilder(QStringLiteral("'"), QStringLiteral("'"), backslashEscapes, TokenType::singleQValue)
{
}

DoubleQValueTokenBuilder::DoubleQValueTokenBuilder(bool backslashEscapes)
    : BetweenTokenBuilder(QStringLiteral("\""), QStringLiteral("\""), backslashEscapes, TokenType::doubleQValue)
{
}

std::optional<TokenType> PgEscapeStringTokenBuilder::matchToken(LexerContext &lexer) const
{
    // No rewind is needed between the two. The first rule moves the scanner only once "E'" has
    // matched, and if that string is unterminated the scanner ends on the last character, where
    // the two characters of "e'" cannot fit.
    if (const std::optional<TokenType> type = _upper.matchToken(lexer))
        return type;
    return _lower.matchToken(lexer);
}

BackQValueTokenBuilder::BackQValueTokenBuilder()
    : BetweenTokenBuilder(QStringLiteral("`"), QStringLiteral("`"), false, TokenType::backQValue)
{
}

std::optional<TokenType> BracketValueTokenBuilder::matchToken(LexerContext &lexer) const
{
    Scanner &scanner = lexer.scanner;
    if (scanner.current() != u'[')
        return std::nullopt;
    while (scanner.next()) {
        if (scanner.current() != u']')
            continue;
        // In "[a]]b]" the first ']' has another behind it, so both are passed over and the last
        // one closes the name.
        if (scanner.nextCharN() != u']')
            return TokenType::bracketValue;
        scanner.next();
    }
    return std::nullopt;
}

std::optional<TokenType> PunctuationTokenBuilder::matchToken(LexerContext &lexer) const
{
    // The token is one character, so the scanner already stands on its last one.
    if (Char::isPunctuation(lexer.scanner.current()))
        return TokenType::punctuation;
    return std::nullopt;
}

} // namespace sql
