#include "features/database_workspace/editor/database_sql_highlighter.h"

#include <QApplication>
#include <QPalette>
#include <QSet>

namespace {

const QSet<QString> &sqlKeywords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             {"select", "from", "where", "and", "or", "not", "insert", "into", "values", "update", "set", "delete",
              "create", "alter", "drop", "table", "view", "index", "join", "left", "right", "inner", "outer", "full",
              "cross", "on", "as", "group", "by", "order", "having", "limit", "offset", "union", "all", "distinct",
              "case", "when", "then", "else", "end", "null", "is", "in", "exists", "between", "like", "with",
              "begin", "commit", "rollback", "transaction", "grant", "revoke", "primary", "key", "foreign",
              "references", "default", "constraint", "unique", "check", "truncate", "explain", "asc", "desc",
              "returning", "schema", "database", "function", "procedure", "trigger", "declare", "true", "false"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

DatabaseSqlHighlighter::DatabaseSqlHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    const QPalette palette = QApplication::palette();
    _keyword.setForeground(palette.color(QPalette::Link));
    _keyword.setFontWeight(QFont::DemiBold);
    _number.setForeground(QColor(0xd1, 0x8a, 0x2e));
    _string.setForeground(QColor(0x3f, 0xa3, 0x5b));
    _comment.setForeground(palette.color(QPalette::PlaceholderText));
    _comment.setFontItalic(true);
}

void DatabaseSqlHighlighter::highlightBlock(const QString &text)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    int state = previousBlockState() < 0 ? Plain : previousBlockState();
    // Closes what the previous line left open; true when it runs to this line's end.
    const auto closeOpen = [&](int open) {
        const qsizetype from = at;
        if (open == InBlockComment) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), at);
            at = end < 0 ? size : end + 2;
            setFormat(int(from), int(at - from), _comment);
            return end < 0;
        }
        const QChar quote = open == InSingleQuote ? QLatin1Char('\'') : QLatin1Char('"');
        while (at < size) {
            if (text.at(at) == quote) {
                if (at + 1 < size && text.at(at + 1) == quote) {
                    at += 2;
                    continue;
                }
                ++at;
                setFormat(int(from), int(at - from), _string);
                return false;
            }
            ++at;
        }
        setFormat(int(from), int(at - from), _string);
        return true;
    };
    if (state != Plain && closeOpen(state)) {
        setCurrentBlockState(state);
        return;
    }
    state = Plain;
    while (at < size) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('-') && at + 1 < size && text.at(at + 1) == QLatin1Char('-')) {
            setFormat(int(at), int(size - at), _comment);
            break;
        }
        if (c == QLatin1Char('/') && at + 1 < size && text.at(at + 1) == QLatin1Char('*')) {
            at += 2;
            setFormat(int(at - 2), 2, _comment);
            if (closeOpen(InBlockComment)) {
                state = InBlockComment;
                break;
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int open = c == QLatin1Char('\'') ? InSingleQuote : InDoubleQuote;
            const qsizetype start = at++;
            const bool runsOn = closeOpen(open);
            setFormat(int(start), 1, _string);
            if (runsOn) {
                state = open;
                break;
            }
            continue;
        }
        if (c.isDigit()) {
            const qsizetype start = at;
            while (at < size && (text.at(at).isDigit() || text.at(at) == QLatin1Char('.')))
                ++at;
            if (start == 0 || !isWordCharacter(text.at(start - 1)))
                setFormat(int(start), int(at - start), _number);
            continue;
        }
        if (isWordCharacter(c)) {
            const qsizetype start = at;
            while (at < size && isWordCharacter(text.at(at)))
                ++at;
            if (sqlKeywords().contains(text.mid(start, at - start).toLower()))
                setFormat(int(start), int(at - start), _keyword);
            continue;
        }
        ++at;
    }
    setCurrentBlockState(state);
}
