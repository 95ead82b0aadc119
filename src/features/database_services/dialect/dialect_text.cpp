/*
 * Renders and escapes text for the statements the dialects build: JSON strings, MongoDB values,
 * LIKE patterns and regular expressions. The helpers keep no state, and mongoValue falls back on
 * jsonString for what it does not emit as JSON. Each one escapes for a single syntax, so a pattern
 * put inside a quoted literal still needs that literal's own escaping.
 */
#include "features/database_services/dialect/dialect_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace dialect_text {

bool present(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString mongoValue(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("null");
    // Wrapped in an array so that scalars parse too.
    QJsonParseError error;
    // The size check below rejects text that only parses because of the wrapping: "1,2" gives two
    // elements and an empty text none, so both end up as strings.
    const QJsonDocument document = QJsonDocument::fromJson("[" + value->toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1) {
        const QJsonValue parsed = document.array().first();
        if (parsed.isObject())
            return QString::fromUtf8(QJsonDocument(parsed.toObject()).toJson(QJsonDocument::Compact));
        if (parsed.isArray())
            return QString::fromUtf8(QJsonDocument(parsed.toArray()).toJson(QJsonDocument::Compact));
        // A JSON document holds only an array or object at the top, so the scalar is written as
        // [5] and the brackets are cut off. The text null and quoted strings match no branch and
        // become strings.
        if (parsed.isDouble() || parsed.isBool()) {
            const QByteArray wrapped = QJsonDocument(QJsonArray{parsed}).toJson(QJsonDocument::Compact);
            return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
        }
    }
    return jsonString(*value);
}

QString escapeLike(const QString &text)
{
    QString out = text;
    // The backslash has to go first, or the ones added for % and _ would be doubled. 50%_ becomes
    // 50\%\_.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    out.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return out;
}

QString escapeRegex(const QString &text)
{
    static const QString metacharacters = QStringLiteral("\\^$.|?*+()[]{}/-");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (metacharacters.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace dialect_text
