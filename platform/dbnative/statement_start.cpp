/*
 * Decides from its opening word alone whether a statement reads rows, without parsing the rest. It
 * skips leading blanks and comments in the chosen dialect, then compares what follows with a short
 * keyword list, ignoring case; text with nothing but comments gives false.
 */
#include "statement_start.h"

#include <cctype>

namespace dbnative {

namespace {

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Where the first word starts; the end when only blanks and comments are there.
size_t firstWord(std::string_view text, SqlComments comments)
{
    const bool mysql = comments == SqlComments::mysql;
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (isBlank(text[at]) || (mysql && text[at] == '(')) {
            ++at;
        } else if (rest.starts_with("/*")) {
            // An executable comment counts as the first word, so the statement is not taken as
            // reading rows.
            if (mysql && (rest.starts_with("/*!") || rest.starts_with("/*M!")))
                return at;
            const size_t close = text.find("*/", at + 2);
            if (close == std::string_view::npos)
                return text.size();
            at = close + 2;
        } else if ((mysql && text[at] == '#') || (rest.starts_with("--") && (!mysql || (rest.size() > 2 && isBlank(rest[2]))))) {
            // The newline itself is left for the blank test above. On MySQL "--1" is no comment,
            // so the word search ends there.
            const size_t line = text.find('\n', at);
            at = line == std::string_view::npos ? text.size() : line;
        } else {
            return at;
        }
    }
    return at;
}

} // namespace

bool readsRows(std::string_view statement, SqlComments comments)
{
    const std::string_view rest = statement.substr(firstWord(statement, comments));
    for (const std::string_view keyword : {"select", "with", "values", "table"}) {
        if (rest.size() < keyword.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < keyword.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(rest[i])) == keyword[i];
        // The keyword must end here: "select*" matches, "selection" does not.
        if (same && (rest.size() == keyword.size() || !std::isalnum(static_cast<unsigned char>(rest[keyword.size()]))))
            return true;
    }
    return false;
}

} // namespace dbnative
