/*
 * Assembles connection strings from separate parts, percent-encoding each part by its own rule.
 * One byte-wise encoder does the work, steered by small predicates that say which characters may
 * stay. User info, host and path keep escapes that are already valid, so text encoded beforehand
 * by optionalUserInfo is not encoded twice; query keys and values are always encoded from scratch.
 */
#include "features/database/engines/uri_builder.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QHostAddress>
#include <QStringList>

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-encodes every byte of text's UTF-8 form that `keep` refuses; with keepEscapes,
// a valid %XX stays (its hex digits upper-cased).
QString encodeBytes(const QString &text, bool (*keep)(char), bool keepEscapes, bool spaceAsPlus = false)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // An existing escape is copied whole, so %2f becomes %2F, while a lone percent sign, as in
        // 100%, falls through and becomes %25.
        if (keepEscapes && c == '%' && i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2])) {
            out += QLatin1Char('%') + QChar::fromLatin1(bytes[i + 1]).toUpper() + QChar::fromLatin1(bytes[i + 2]).toUpper();
            i += 2;
        } else if (spaceAsPlus && c == ' ') {
            out += QLatin1Char('+');
        } else if (keep(c)) {
            out += QLatin1Char(c);
        } else {
            // The unsigned cast matters for bytes above 127, which could otherwise be negative and
            // print as more than two digits. The letter é is the bytes C3 A9 and comes out as
            // %C3%A9.
            out += QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// Separators such as : @ and / are refused, so a password encoded with this cannot end the user
// info early.
bool keepComponent(char c)
{
    return isAsciiAlnum(c) || QByteArrayView("-_.!~*'()").contains(c);
}

bool keepUnreservedOrSubDelim(char c)
{
    return isAsciiAlnum(c) || QByteArrayView("-._~!$&'()*+,;=").contains(c);
}

bool keepUserInfo(char c)
{
    return keepUnreservedOrSubDelim(c) || c == ':';
}

bool keepPath(char c)
{
    return keepUnreservedOrSubDelim(c) || c == ':' || c == '@' || c == '/';
}

// Refuses & = and + so that they cannot be mistaken for pair separators or for an encoded space.
bool keepForm(char c)
{
    return isAsciiAlnum(c) || QByteArrayView("-._~").contains(c);
}

// Resolves . and .. segments with a stack: /a/./b/../c becomes /a/c. The path must start with a
// slash, which buildUri ensures.
QString removeDotSegments(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList kept;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (segment == QLatin1String(".")) {
            if (last)
                kept.append(QString());
        } else if (segment == QLatin1String("..")) {
            // The first entry is the empty text before the leading slash. Keeping it means that
            // surplus .. segments cannot climb above the root.
            if (kept.size() > 1)
                kept.removeLast();
            // A trailing dot segment leaves an empty last entry, so /a/b/.. ends as /a/ with its
            // slash.
            if (last)
                kept.append(QString());
        } else {
            kept.append(segment);
        }
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace

QString encodeUriComponent(const QString &text)
{
    return encodeBytes(text, keepComponent, false);
}

QString optionalUserInfo(const QString &user, const QString &password)
{
    if (!user.isEmpty())
        return user + QLatin1Char(':') + encodeUriComponent(password);
    if (!password.isEmpty())
        return QLatin1Char(':') + encodeUriComponent(password);
    return {};
}

QString buildUri(const UriParts &parts)
{
    QString host;
    // A colon can only mean an IPv6 literal here, since the port has its own field. Brackets keep
    // its colons apart from the port: ::1 with port 6379 gives [::1]:6379.
    if (parts.host.contains(QLatin1Char(':'))) {
        QHostAddress address;
        if (!address.setAddress(parts.host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            throw FormatError(FailureKind::DatabaseHostInvalid,
                              QStringLiteral("Illegal IPv6 address: ") + parts.host, {parts.host});
        host = QLatin1Char('[') + parts.host + QLatin1Char(']');
    } else {
        host = encodeBytes(parts.host.toLower(), keepUnreservedOrSubDelim, true);
    }
    QString uri = parts.scheme + QStringLiteral("://");
    // Escapes are kept, so a password already turned into p%40ss is not changed to p%2540ss.
    if (!parts.userInfo.isEmpty())
        uri += encodeBytes(parts.userInfo, keepUserInfo, true) + QLatin1Char('@');
    uri += host;
    if (parts.port != 0)
        uri += QLatin1Char(':') + QString::number(parts.port);
    if (!parts.path.isEmpty()) {
        QString path = parts.path.startsWith(QLatin1Char('/')) ? parts.path : QLatin1Char('/') + parts.path;
        uri += encodeBytes(removeDotSegments(path), keepPath, true);
    }
    if (!parts.query.isEmpty()) {
        QStringList pairs;
        for (const auto &[key, value] : parts.query) {
            const QString encodedKey = encodeBytes(key, keepForm, false, true);
            // An empty value writes the key alone, without an equals sign. The pair "a b" and
            // "1&2" becomes a+b=1%262.
            pairs.append(value.isEmpty() ? encodedKey : encodedKey + QLatin1Char('=') + encodeBytes(value, keepForm, false, true));
        }
        uri += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return uri;
}
