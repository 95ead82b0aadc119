/*
 * Filters audit events, writes them as CSV and derives the texts and the colour of a displayed
 * row. The functions keep no state and read the raw JSON objects, so missing fields are dealt with
 * here and not by the dialog. csv does not filter: to copy only matching events, a caller passes
 * it the result of filtered.
 */
#include "features/database_grants/database_audit_records.h"

#include "features/projects/project_records.h"

namespace database_audit_records {

namespace {

// Missing and null values give an empty string, and a number gives its digits, so 7 becomes "7".
QString textOf(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    return value.isString() ? value.toString() : value.toVariant().toString();
}

} // namespace

QList<QJsonObject> filtered(const QList<QJsonObject> &events, const QString &search, const QString &status)
{
    const QString needle = search.trimmed().toLower();
    QList<QJsonObject> kept;
    for (const QJsonObject &event : events) {
        // The status must match exactly, including case, unlike the search text below.
        if (status != QLatin1String("all") && textOf(event.value(QStringLiteral("status"))) != status)
            continue;
        // The spaces keep words of neighbouring fields apart: operation "INSERT" and statement "x"
        // give "insert x", which a search for "insertx" does not find.
        const QString haystack = (textOf(event.value(QStringLiteral("operation"))) + QLatin1Char(' ') +
                                  textOf(event.value(QStringLiteral("sql_text"))) + QLatin1Char(' ') +
                                  textOf(event.value(QStringLiteral("member_email"))))
                                     .toLower();
        if (needle.isEmpty() || haystack.contains(needle))
            kept.append(event);
    }
    return kept;
}

QString csv(const QList<QJsonObject> &events)
{
    QStringList lines;
    QStringList header;
    // These names must stay in the same order as the cells built for an event below.
    for (const char *name : {"created_at", "status", "operation", "member", "sql"})
        header.append(project_records::csvCell(QString::fromLatin1(name)));
    lines.append(header.join(QLatin1Char(',')));
    for (const QJsonObject &event : events) {
        const QStringList cells{
            project_records::csvCell(event.value(QStringLiteral("created_at"))),
            project_records::csvCell(event.value(QStringLiteral("status"))),
            project_records::csvCell(event.value(QStringLiteral("operation"))),
            project_records::csvCell(project_records::firstValue(event, "member_email", "member_name")),
            project_records::csvCell(event.value(QStringLiteral("sql_text")))};
        lines.append(cells.join(QLatin1Char(',')));
    }
    return lines.join(QLatin1Char('\n'));
}

QColor statusColor(const QString &status)
{
    if (status == QLatin1String("success"))
        return {0x51, 0xCF, 0x66};
    if (status == QLatin1String("failed"))
        return {0xEF, 0x44, 0x44};
    if (status == QLatin1String("blocked"))
        return {0xFF, 0x98, 0x00};
    return {0x63, 0x66, 0xF1};
}

QString operation(const QJsonObject &event)
{
    const QString text = textOf(event.value(QStringLiteral("operation")));
    // The fallback depends on the key, not its content: an event with an empty operation gives an
    // empty text, and only one without the key gives "query".
    return event.contains(QStringLiteral("operation")) ? text : QStringLiteral("query");
}

QString memberLine(const QJsonObject &event)
{
    return textOf(project_records::firstValue(event, "member_email", "member_name")) + QStringLiteral(" · ") +
           textOf(event.value(QStringLiteral("created_at")));
}

} // namespace database_audit_records
