#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The cloud's project, member and audit records are plain JSON objects; these read them.
namespace project_records {

// Ids and counts, read by json::lenientInteger.
std::optional<qint64> integer(const QJsonObject &record, const QString &key);

// The elements of a reply list that are objects, in order.
QList<QJsonObject> objects(const QJsonArray &list);

// "my_role", else "role", else "member".
QString projectRole(const QJsonObject &project);
bool isOwner(const QJsonObject &project);
bool canViewAudit(const QJsonObject &project);
// "1 Member", else the count and " Members".
QString memberCountText(const QJsonObject &project);

// "user_name", "name", "invited_name": the first present; none gives the empty text.
QString memberName(const QJsonObject &member);
QString memberEmail(const QJsonObject &member);
QString memberRole(const QJsonObject &member);
// "Not Registered", "Active", "Vault Required", "Inactive" or the member's own "user_status".
QString accountStatus(const QJsonObject &member);
// "Shared", "Disabled" or "Not Shared".
QString sharingStatus(const QJsonObject &member, const QString &accountStatus);
// The catalogue's word of a status word, or the word itself.
QString statusText(const QString &status);
QColor statusColor(const QString &status);
QString roleText(const QString &role);
QColor roleColor(const QString &role);

// The page size of tables: "table_page_size" when it is 10, 20, 50 or 100, else 10.
int tablePageSize(const std::optional<QString> &setting);

struct Page {
    int page = 1;
    int pageCount = 1;
    int start = 0;
    int shown = 0;
    bool footer = false;
};
// The stored page clamped to the records' pages; the footer shows only when they overflow one.
Page paginate(int total, int size, int storedPage);

// "trvx_" and the member's e-mail before its "@" (else name, else id), lower case, with
// anything but a-z, 0-9, "_" and "-" turned into "_".
QString defaultRemoteUsername(const QJsonObject &member);

// Grant status words: display word, colour, the busy word of an action.
QString friendlyAccessStatus(const QString &status);
QColor accessStatusColor(const QString &status);
QString busyWord(const QString &action);
// The status box's title of a grant: ready, unshared, verification or provisioning failed,
// else `otherwise` (the kind's "needs attention").
QString accessStatusTitle(const QString &status, const QString &otherwise);

// The audit log request: "limit" 500, then "q", "event_type", "status" when set.
QString auditLogPath(qint64 projectId, const QString &search, const QString &eventType, const QString &status);
// The same query under another audit address ("/projects/host-access/<id>/audit-logs").
QString auditLogPath(const QString &base, const QString &search, const QString &eventType, const QString &status);
QString auditFilterLabel(const QString &value);
const QStringList &auditEventTypes();
const QStringList &auditStatuses();
QColor auditStatusColor(const QString &status);
// One line per entry under the column names; every cell quoted, and a cell that a
// spreadsheet would run as a formula starts with an apostrophe.
QString auditLogsCsv(const QList<QJsonObject> &entries);
// One CSV cell: quoted, quotes doubled, a formula start defused with an apostrophe.
QString csvCell(const QJsonValue &value);
// The record's first key when present and not null, else its second.
QJsonValue firstValue(const QJsonObject &record, const char *first, const char *second);

} // namespace project_records
