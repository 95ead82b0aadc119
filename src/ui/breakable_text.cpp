/*
 * Copies the text word by word, split at white space, and adds break points inside words over the
 * limit.
 */
#include "ui/breakable_text.h"

#include <QTextBoundaryFinder>

QString breakableText(const QString &text, qsizetype longestWhole)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const auto flushWord = [&](qsizetype end) {
        const QStringView word = QStringView(text).mid(start, end - start);
        // The limit counts UTF-16 units; a word of exactly that length stays whole.
        if (word.size() <= longestWhole) {
            out += word;
            return;
        }
        // Between characters as the reader sees them: never inside a surrogate pair or
        // before a combining mark.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word.data(), word.size());
        qsizetype from = 0;
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            // No break goes before the first character: an overlong "abc" becomes a, break, b,
            // break, c.
            if (from > 0)
                out += QChar(0x200B);
            out += word.mid(from, to - from);
            from = to;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            continue;
        flushWord(i);
        out += text.at(i);
        start = i + 1;
    }
    // The last word has no white space after it to flush it.
    flushWord(text.size());
    return out;
}
