/*
 * Finds the name being typed and builds the sorted word list to complete it from. Both functions
 * depend only on their arguments and the keyword list.
 */
#include "features/database_workspace/editor/database_sql_completion.h"

#include "features/database_workspace/editor/database_sql_keywords.h"

#include <QSet>
#include <algorithm>

namespace {

bool continuesName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
        || u == '$';
}

} // namespace

int sql_completion::prefixStart(const QString &text, int caret)
{
    // The caret is clamped first, so any number is accepted. For "select u.na" with the caret at
    // 11, the walk back stops at the space and gives 7.
    int start = std::clamp(caret, 0, int(text.size()));
    while (start > 0 && continuesName(text.at(start - 1)))
        --start;
    return start;
}

QStringList sql_completion::candidates(const QStringList &suggestions)
{
    QStringList words;
    QSet<QString> seen;
    // Compares exactly, so a column named "select" stays beside the keyword "SELECT".
    const auto add = [&](const QString &word) {
        if (!seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
    };
    for (const QString &keyword : sql_keywords::all())
        add(keyword.toUpper());
    for (const QString &suggestion : suggestions) {
        if (!suggestion.trimmed().isEmpty())
            add(suggestion);
    }
    // Each lower-case form once, not once per comparison.
    QList<std::pair<QString, qsizetype>> order;
    order.reserve(words.size());
    for (qsizetype i = 0; i < words.size(); ++i)
        order.append({words.at(i).toLower(), i});
    // Stable, so among words that differ only in case the keyword, added first, comes first.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(words.size());
    for (const auto &entry : order)
        sorted.append(words.at(entry.second));
    return sorted;
}
