#include "features/database_workspace/editor/database_sql_keywords.h"

#include <QSet>

namespace {

constexpr qsizetype kLongestKeyword = 11; // "transaction"

} // namespace

const QStringList &sql_keywords::all()
{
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
    static const QSet<QString> words(all().cbegin(), all().cend());
    if (word.size() < 2 || word.size() > kLongestKeyword)
        return false;
    return words.contains(word.toString().toLower());
}
