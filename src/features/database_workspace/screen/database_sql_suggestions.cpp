/*
 * One recursive walk over the schema tree fills a word list and a set of words already met. Both
 * are shared by the whole recursion, so a name that comes back in another branch keeps its first
 * place in the list.
 */
#include "features/database_workspace/screen/database_sql_suggestions.h"

#include <QSet>

namespace {

void addSuggestions(const QList<MetaDataNode> &nodes, const QStringList &path, QStringList &words, QSet<QString> &seen)
{
    const auto add = [&](const QString &word) {
        if (!seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
    };
    for (const MetaDataNode &node : nodes) {
        add(node.value);
        QStringList below = path;
        if (node.type != MetaType::instance)
            below.append(node.value);
        // At size 1 the path is just the name added above. With shop, public and orders nested
        // under an instance, this adds shop.public and then shop.public.orders.
        if (below.size() > 1)
            add(below.join(QLatin1Char('.')));
        if (node.children)
            addSuggestions(*node.children, below, words, seen);
    }
}

} // namespace

QStringList sqlEditorSuggestions(const QList<MetaDataNode> &tree)
{
    QStringList words;
    QSet<QString> seen;
    addSuggestions(tree, {}, words, seen);
    return words;
}
