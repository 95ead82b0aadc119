#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

// The runtime audit events of one database grant, as the owner's log filters and copies them.
namespace database_audit_records {

// The events whose status equals the filter ("all" passes every one) and whose
// operation, statement or member e-mail holds the trimmed search text, in any case.
QList<QJsonObject> filtered(const QList<QJsonObject> &events, const QString &search, const QString &status);
// Header created_at, status, operation, member, sql; the member is the e-mail,
// else the name; every cell quoted; no line feed after the last row.
QString csv(const QList<QJsonObject> &events);
QColor statusColor(const QString &status);
// The first line of a row: "operation", else "query".
QString operation(const QJsonObject &event);
// The last line: the member's e-mail (else name), " · " and the time.
QString memberLine(const QJsonObject &event);

} // namespace database_audit_records
