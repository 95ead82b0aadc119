#pragma once

namespace sql {

// Character classes of the token rules. They test single UTF-16 code units: nothing outside
// ASCII belongs to any class.
struct Char {
    static constexpr char16_t escape = u'\\';

    static constexpr bool isWhitespace(char16_t c)
    {
        return c == u' ' || c == u'\t' || c == u'\v' || c == u'\r' || c == u'\n' || c == u'\f';
    }
    static constexpr bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static constexpr bool isUppercaseLatin(char16_t c) { return c >= u'A' && c <= u'Z'; }
    static constexpr bool isLowercaseLatin(char16_t c) { return c >= u'a' && c <= u'z'; }
    static constexpr bool isLetter(char16_t c) { return isUppercaseLatin(c) || isLowercaseLatin(c); }
    static constexpr bool isIdent(char16_t c) { return isLetter(c) || isDigit(c) || c == u'_' || c == u'$'; }
    // Where a dollar-quote tag may begin.
    static constexpr bool isTagStart(char16_t c) { return isLetter(c) || c == u'_'; }
    // Every printable ASCII character that is neither a letter, a digit nor a space.
    static constexpr bool isPunctuation(char16_t c)
    {
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    }
};

} // namespace sql
