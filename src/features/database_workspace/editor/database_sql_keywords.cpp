/*
 * Holds the keyword list and answers whether a word is in it. The list and a sorted copy are each
 * built once, on first use, and live until the program ends; a lookup folds the word to lower case
 * in a fixed buffer and searches the copy by halves.
 */
#include "features/database_workspace/editor/database_sql_keywords.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sizes the lookup buffer and rejects longer words, so it must grow with the list: a keyword of 12
// letters would never be found.
constexpr qsizetype kLongestKeyword = 11; // "transaction"

} // namespace

const QStringList &sql_keywords::all()
{
    // Entries must be lower case, because a lookup folds only the word it is given. Their order is
    // free, as the lookup sorts its own copy.
    static const QStringList words{
        "select",   "from",     "where",     "join",       "inner",      "left",        "right",    "full",
        "outer",    "cross",    "on",        "as",         "and",        "or",          "not",      "null",
        "is",       "in",       "exists",    "between",    "like",       "ilike",       "case",     "when",
        "then",     "else",     "end",       "distinct",   "all",        "union",       "intersect", "except",
        "order",    "by",       "group",     "having",     "limit",      "offset",      "fetch",    "first",
        "rows",     "only",     "top",       "insert",     "into",       "values",      "update",   "set",
        "delete",   "returning", "merge",    "using",      "matched",    "create",      "alter",    "drop",
        "truncate", "rename",   "table",     "view",       "index",      "unique",      "primary",  "foreign",
        "key",      "references", "constraint", "trigger", "procedure",  "function",    "sequence", "database",
        "schema",   "if",       "begin",     "commit",     "rollback",   "transaction", "with",     "recursive",
        "over",     "partition", "asc",      "desc",       "true",       "false",       "grant",    "revoke",
        "explain",  "analyze",  "show",      "describe",   "pragma"};
    return words;
}

bool sql_keywords::contains(QStringView word)
{
    // Sorted lower-case forms, looked up without building a string per word.
    static const std::vector<std::u16string> sorted = [] {
        std::vector<std::u16string> words;
        for (const QString &keyword : all())
            words.push_back(keyword.toStdU16String());
        std::sort(words.begin(), words.end());
        return words;
    }();
    // This check must come before the loop, which would otherwise write past the buffer.
    if (word.size() < 2 || word.size() > kLongestKeyword)
        return false;
    std::array<char16_t, kLongestKeyword> lower{};
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word.at(i).unicode();
        // Only ASCII letters are folded; other characters stay as they are and so match no
        // keyword.
        lower.at(i) = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    // The view covers just the word's length, which keeps the buffer's unused zeros out of the
    // comparison.
    const std::u16string_view key(lower.data(), size_t(word.size()));
    return std::binary_search(sorted.begin(), sorted.end(), key,
                              [](const auto &a, const auto &b) { return std::u16string_view(a) < std::u16string_view(b); });
}
