/*
 * Holds what the profile editor needs to know about fields and parameters as functions that keep
 * no state. parseInteger reads whole numbers and fieldError uses it to check a text against a
 * FieldRule. parameterRule describes one parameter key for an engine, and parameterOrder decides
 * the order in which such keys appear. Labels and messages are looked up through l10n() on each
 * call.
 */
#include "features/database_workspace/panel/database_profile_form.h"

#include "l10n/localization_scope.h"

#include <limits>

namespace database_profile_form {

namespace {

// The order here is the order parameterOrder gives, and parameterRule has a branch for each key. A
// key added to only one of the two places either sorts with the unknown ones or shows its raw name
// as label.
const QStringList kKnownKeys = {
    QStringLiteral("database"),   QStringLiteral("service"),  QStringLiteral("authSource"),
    QStringLiteral("db"),         QStringLiteral("connectTimeout"), QStringLiteral("queryTimeout"),
    QStringLiteral("encrypt"),    QStringLiteral("trustServerCertificate"), QStringLiteral("tls"),
    QStringLiteral("directConnection"), QStringLiteral("tlsmin")};

} // namespace

// The sign comes off before the base prefix, so "-0x10" gives -16 while "0x-10" is refused at the
// "-".
std::optional<qint64> parseInteger(const QString &text)
{
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X"))) {
        base = 16;
        digits.remove(0, 2);
    }
    // An empty text, a lone sign and a bare "0x" end here.
    if (digits.isEmpty())
        return std::nullopt;
    // toULongLong would itself accept blanks around the digits, and isDigit() accepts digits of
    // other scripts. Checking each character first rules out both, as well as a second sign
    // ("+-5").
    for (const QChar c : digits)
        if (!(base == 10 ? c.isDigit() && c.unicode() < 128 : QStringLiteral("0123456789abcdefABCDEF").contains(c)))
            return std::nullopt;
    // Read as unsigned so that the most negative value still fits.
    bool ok = false;
    const quint64 magnitude = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    // The negative range reaches one further than the positive one. 9223372036854775808 has no
    // positive qint64 to negate, so that magnitude returns the minimum directly.
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return qint64(magnitude);
}

// The order of the checks decides which message shows: missing, too long, not a number, then out
// of range.
std::optional<QString> fieldError(const QString &text, const FieldRule &rule)
{
    const AppLocalizations &t = l10n();
    const QString trimmed = text.trimmed();
    if (rule.required && trimmed.isEmpty())
        return t.fieldRequired(rule.label);
    if (rule.maximumLength && trimmed.size() > *rule.maximumLength)
        return t.enterMaxCharacters(*rule.maximumLength);
    if (!rule.numeric)
        return std::nullopt;
    // An empty text is no number, so a numeric field left blank gets this message even when it is
    // not required.
    const std::optional<qint64> value = parseInteger(trimmed);
    if (!value)
        return t.enterValidNumber();
    // Both bounds are themselves allowed: with 1 and 65535, 65535 passes and 70000 gets the range
    // message.
    if (rule.minimum && rule.maximum && (*value < *rule.minimum || *value > *rule.maximum))
        return t.enterValueRange(*rule.minimum, *rule.maximum);
    if (rule.minimum && !rule.maximum && *value < *rule.minimum)
        return t.enterMinimum(*rule.minimum);
    return std::nullopt;
}

QStringList defaultInitQueries(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        return {QStringLiteral("SET NAMES utf8mb4"), QStringLiteral("SET CHARACTER SET utf8mb4"),
                QStringLiteral("SET character_set_connection=utf8mb4"), QStringLiteral("SET sql_mode = 'STRICT_ALL_TABLES'")};
    case DatabaseEngine::postgresql:
        return {QStringLiteral("SET client_encoding = 'UTF8'")};
    case DatabaseEngine::sqlite:
        return {QStringLiteral("PRAGMA temp_store = MEMORY"), QStringLiteral("PRAGMA journal_mode = MEMORY")};
    default:
        return {};
    }
}

// Trailing blanks are only looked past to find a final ";", and the query itself is kept as it is:
// "SELECT 1; " stays, "SELECT 1" becomes "SELECT 1;".
QString initQueriesText(const QStringList &queries)
{
    QStringList lines;
    for (const QString &query : queries) {
        qsizetype end = query.size();
        while (end > 0 && query.at(end - 1).isSpace())
            --end;
        lines.append(end > 0 && query.at(end - 1) == QLatin1Char(';') ? query : query + QLatin1Char(';'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The braces fill ParameterRule by position: label, hint, required, numeric, choices. The engine
// changes only the hint and the two flags, so a key keeps its label and choices everywhere.
ParameterRule parameterRule(const QString &key, DatabaseEngine engine)
{
    using E = DatabaseEngine;
    const AppLocalizations &t = l10n();
    const QStringList onOff = {QStringLiteral("true"), QStringLiteral("false")};
    if (key == QLatin1String("database"))
        return {t.databaseName(), {}, engine == E::mysql || engine == E::postgresql || engine == E::sqlServer || engine == E::mongodb};
    if (key == QLatin1String("service"))
        return {t.serviceName(), {}, engine == E::oracle};
    if (key == QLatin1String("authSource"))
        return {t.authenticationDatabase(), engine == E::mongodb ? t.usuallyAdmin() : QString()};
    if (key == QLatin1String("db"))
        return {t.databaseIndex(), engine == E::redis ? QStringLiteral("0") : QString(), false, engine == E::redis};
    if (key == QLatin1String("connectTimeout"))
        return {t.connectionTimeoutSeconds(), {}, false, engine == E::postgresql};
    if (key == QLatin1String("queryTimeout"))
        return {t.queryTimeoutSeconds(), {}, false, engine == E::postgresql};
    if (key == QLatin1String("encrypt"))
        return {t.encryptConnection(), {}, false, false, onOff};
    if (key == QLatin1String("trustServerCertificate"))
        return {t.trustServerCertificate(), {}, false, false, onOff};
    if (key == QLatin1String("tls"))
        return {t.useTls(), {}, false, false, onOff};
    if (key == QLatin1String("directConnection"))
        return {t.directConnection(), {}, false, false, onOff};
    if (key == QLatin1String("tlsmin"))
        return {t.minimumTlsVersion(), {}, false, false,
                {QStringLiteral("1.0"), QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3")}};
    // An unknown key is its own label and becomes an optional free text.
    return {key};
}

QStringList parameterOrder(const QMap<QString, QString> &parameters)
{
    QStringList order;
    for (const QString &key : kKnownKeys)
        if (parameters.contains(key))
            order.append(key);
    // QMap iterates in ascending key order, which sorts the rest by name: zeta, tls, alpha and
    // database come out as database, tls, alpha, zeta.
    for (auto it = parameters.keyBegin(); it != parameters.keyEnd(); ++it)
        if (!kKnownKeys.contains(*it))
            order.append(*it);
    return order;
}

} // namespace database_profile_form
