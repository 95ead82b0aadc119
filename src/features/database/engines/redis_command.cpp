/*
 * Turns a typed command line into the JSON document the native layer takes. splitRedisCommand
 * scans the text once with a single index, skipping blanks and comments between words and tracking
 * quote state inside them. redisCommandDocument then writes the first word as the command and the
 * rest as arguments, so it needs the non-empty list the splitter guarantees.
 */
#include "features/database/engines/redis_command.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for anything else, so callers test for >= 0
// before doing arithmetic.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

[[noreturn]] void unbalanced()
{
    throw StateError(FailureKind::DatabaseRedisUnbalancedQuotes, QStringLiteral("Unbalanced quotes in the command."));
}

} // namespace

QStringList splitRedisCommand(const QString &text)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        // Comments are looked for only where a word would start, so a--b stays one word.
        if (text.mid(i, 2) == QLatin1String("--")) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (text.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment swallows the rest of the text instead of failing.
            i = end < 0 ? n : end + 2;
            continue;
        }
        // A word exists from here on even if nothing is appended, which is how "" becomes an empty
        // argument.
        QString word;
        bool inDouble = false;
        bool inSingle = false;
        while (true) {
            if (i >= n) {
                if (inDouble || inSingle)
                    unbalanced();
                break;
            }
            const QChar c = text.at(i);
            if (inDouble) {
                // This must come before the general escape below, which would reduce \x41 to x41.
                // Here it gives 4 * 16 + 1 = 65, the letter A.
                if (c == QLatin1Char('\\') && i + 3 < n && text.at(i + 1) == QLatin1Char('x')
                    && hexValue(text.at(i + 2)) >= 0 && hexValue(text.at(i + 3)) >= 0) {
                    word.append(QChar(hexValue(text.at(i + 2)) * 16 + hexValue(text.at(i + 3))));
                    i += 4;
                    continue;
                }
                if (c == QLatin1Char('\\') && i + 1 < n) {
                    const QChar e = text.at(i + 1);
                    switch (e.unicode()) {
                    case 'n': word.append(QLatin1Char('\n')); break;
                    case 'r': word.append(QLatin1Char('\r')); break;
                    case 't': word.append(QLatin1Char('\t')); break;
                    case 'b': word.append(QLatin1Char('\b')); break;
                    case 'a': word.append(QLatin1Char('\a')); break;
                    default: word.append(e); break;
                    }
                    i += 2;
                    continue;
                }
                ++i;
                if (c == QLatin1Char('"')) {
                    // Text directly after a closing quote is an error: "a"b throws, while a"b" is
                    // accepted and gives ab.
                    if (i < n && !text.at(i).isSpace())
                        unbalanced();
                    break;
                }
                word.append(c);
            } else if (inSingle) {
                // Any other backslash in single quotes is kept literally.
                if (c == QLatin1Char('\\') && i + 1 < n && text.at(i + 1) == QLatin1Char('\'')) {
                    word.append(QLatin1Char('\''));
                    i += 2;
                    continue;
                }
                ++i;
                if (c == QLatin1Char('\'')) {
                    if (i < n && !text.at(i).isSpace())
                        unbalanced();
                    break;
                }
                word.append(c);
            } else {
                if (c.isSpace())
                    break;
                ++i;
                if (c == QLatin1Char('"'))
                    inDouble = true;
                else if (c == QLatin1Char('\''))
                    inSingle = true;
                else
                    word.append(c);
            }
        }
        words.append(word);
    }
    if (words.isEmpty())
        throw StateError(FailureKind::DatabaseQueryRequired, QStringLiteral("Empty query"));
    return words;
}

QString redisCommandDocument(const QStringList &words)
{
    // Written by hand: "cmd" must come before "args".
    QJsonArray args;
    for (qsizetype i = 1; i < words.size(); ++i)
        args.append(words.at(i));
    // Wrapping the word in an array lets Qt do the JSON escaping; cutting the first and last byte
    // then turns ["GET"] into "GET". A QJsonObject would not do for the whole document, because it
    // sorts its keys and would put args first.
    const QByteArray command = QJsonDocument(QJsonArray{words.first()}).toJson(QJsonDocument::Compact);
    const QByteArray argsText = QJsonDocument(args).toJson(QJsonDocument::Compact);
    return QStringLiteral("{\"cmd\":") + QString::fromUtf8(command.mid(1, command.size() - 2))
        + QStringLiteral(",\"args\":") + QString::fromUtf8(argsText) + QLatin1Char('}');
}
