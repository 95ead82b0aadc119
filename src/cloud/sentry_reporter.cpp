/*
 * Redacts caught failures and breadcrumbs, then passes them to the client or, when none is set, to
 * the local log. report() drops the failures shouldIgnore() names, scrubs the rest and delivers
 * them with a snapshot of the breadcrumbs. sanitizeContext() and sanitizeValue() call each other
 * to walk nested maps and lists, and text values end in scrubText(). The mutex guards the client
 * and the breadcrumb list, which are the only shared state.
 */
#include "cloud/sentry_reporter.h"

#include "core/errors.h"
#include "core/secret_redaction.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

Q_LOGGING_CATEGORY(lcReports, "tarvex.reports")

namespace {

constexpr int kMaxBreadcrumbs = 100;

// Keys are compared without case and separators, so "apiToken", "API-Key" and
// "ssh_private_key" all match.
QString foldKey(const QString &key)
{
    QString folded;
    folded.reserve(key.size());
    for (const QChar c : key) {
        if (c.isLetterOrNumber())
            folded.append(c.toLower());
    }
    return folded;
}

bool isSecretKey(const QString &key)
{
    // The words must be written as foldKey() leaves them, in lower case and without separators, or
    // they never match. A match anywhere in the key is enough: "X-Auth-Token" folds to
    // "xauthtoken" and contains "token", and "tokenCount" is hidden for the same reason.
    static const QStringList words = {
        QStringLiteral("password"), QStringLiteral("passphrase"), QStringLiteral("token"),
        QStringLiteral("secret"), QStringLiteral("privatekey"), QStringLiteral("credentialvalue"),
        QStringLiteral("authorization"), QStringLiteral("apikey"), QStringLiteral("cookie"),
    };
    const QString folded = foldKey(key);
    for (const QString &word : words) {
        if (folded.contains(word))
            return true;
    }
    return false;
}

// Any other value travels as text: its string conversion, else its debug output
// (records with an operator<< for QDebug), else its type name.
QString textForm(const QVariant &value)
{
    if (value.canConvert<QString>())
        return value.toString();
    if (value.metaType().hasRegisteredDebugStreamOperator()) {
        QString text;
        QDebug stream(&text);
        stream.noquote().nospace();
        value.metaType().debugStream(stream, value.constData());
        return text;
    }
    return QString::fromLatin1(value.typeName());
}

QVariant sanitizeValue(const QVariant &value)
{
    // Containers are unpacked until plain values remain, so a secret key is found at any depth: in
    // a list holding a map with the key "token", the list case reaches the map and
    // sanitizeContext() replaces the value.
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return SentryReporter::sanitizeContext(value.toMap());
    case QMetaType::QVariantHash: {
        QVariantMap asMap;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            asMap.insert(it.key(), it.value());
        return SentryReporter::sanitizeContext(asMap);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant &item : value.toList())
            out.append(sanitizeValue(item));
        return out;
    }
    case QMetaType::QString:
        return SentryReporter::scrubText(value.toString());
    case QMetaType::QJsonObject:
        return SentryReporter::sanitizeContext(value.toJsonObject().toVariantMap());
    case QMetaType::QJsonArray:
        return sanitizeValue(value.toJsonArray().toVariantList());
    case QMetaType::QJsonValue:
        // toVariant() gives a plain map, list, string, number, bool or null, so the recursion
        // lands in one of the other cases.
        return sanitizeValue(value.toJsonValue().toVariant());
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        // Numbers, booleans and null keep their type and need no scrubbing.
        return value;
    default:
        return SentryReporter::scrubText(textForm(value));
    }
}

} // namespace

SentryReporter::SentryReporter(Client client) : _client(std::move(client)) {}

void SentryReporter::report(const std::exception &failure, const QString &feature, const QString &operation,
                            const QVariantMap &context)
{
    const QString text = errorMessage(failure);
    // The test sees the raw text, because scrubbing could alter the words it looks for.
    if (shouldIgnore(text, operation))
        return;
    ErrorReport report{scrubText(text), feature, operation,
                       context.isEmpty() ? QVariantMap{} : sanitizeContext(context)};
    Client client;
    QList<Breadcrumb> breadcrumbs;
    {
        // Both are copied under the lock and the client is called after it is released. The mutex
        // is not recursive, so a client that adds a breadcrumb or replaces itself would otherwise
        // deadlock.
        QMutexLocker lock(&_mutex);
        client = _client;
        breadcrumbs = _breadcrumbs;
    }
    if (client)
        client(report, breadcrumbs);
    else
        logLocally(report, breadcrumbs);
}

void SentryReporter::addBreadcrumb(const QString &category, const QString &message, const QVariantMap &data)
{
    QMutexLocker lock(&_mutex);
    // Breadcrumbs are scrubbed on entry, so the stored list already holds the redacted form and
    // report() can copy it as it is.
    _breadcrumbs.append({category, scrubText(message), sanitizeContext(data), QDateTime::currentDateTimeUtc()});
    // The oldest go first: the 101st entry pushes out the first.
    while (_breadcrumbs.size() > kMaxBreadcrumbs)
        _breadcrumbs.removeFirst();
}

void SentryReporter::setClient(Client client)
{
    QMutexLocker lock(&_mutex);
    _client = std::move(client);
    // Cleared under the same lock as the swap, so the new client is not handed breadcrumbs
    // gathered for the previous one.
    _breadcrumbs.clear();
}

bool SentryReporter::shouldIgnore(const QString &failureText, const QString &operation)
{
    // Failures of any other operation are always reported, even with the same text.
    if (operation != QLatin1String("home.debounceRefresh"))
        return false;
    return failureText.contains(QLatin1String("HandshakeException"))
        || failureText.contains(QLatin1String("SocketException"))
        || failureText.contains(QLatin1String("Connection terminated during handshake"));
}

QVariantMap SentryReporter::sanitizeContext(const QVariantMap &context)
{
    QVariantMap out;
    for (auto it = context.begin(); it != context.end(); ++it) {
        // The whole value is replaced, even a map or list, while the key stays to show that
        // something was there.
        if (isSecretKey(it.key()))
            out.insert(it.key(), QStringLiteral("[redacted]"));
        else
            out.insert(it.key(), sanitizeValue(it.value()));
    }
    return out;
}

QString SentryReporter::scrubText(const QString &text)
{
    // The scheme word is kept and the credential after it goes, up to a space, quote, comma or
    // semicolon: "Bearer abc123, retry" becomes "Bearer [redacted], retry".
    static const QRegularExpression bearer(QStringLiteral("(Bearer|Basic)\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Cuts the query out of a URL and keeps what surrounds it: one that ends in "/a?x=1#top" ends
    // in "/a#top" afterwards.
    static const QRegularExpression query(QStringLiteral("(\\b[a-z][a-z0-9+.-]*://[^\\s?\"'#]*)\\?[^\\s\"'#]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = redactSecrets(text);
    out.replace(bearer, QStringLiteral("\\1 [redacted]"));
    out.replace(query, QStringLiteral("\\1"));
    return out;
}

void SentryReporter::logLocally(const ErrorReport &report, const QList<Breadcrumb> &)
{
    // An empty context adds no text to the line instead of a bare "{}".
    const QString context = report.context.isEmpty()
        ? QString()
        : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(report.context)).toJson(QJsonDocument::Compact));
    qCWarning(lcReports).noquote() << report.operation << "[" << report.feature << "]" << report.message << context;
}
