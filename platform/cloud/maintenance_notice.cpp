/*
 * Keeps one JSON object as a single row of the server_state table, under a fixed key, and
 * announces each write to the clients. Both functions create the table first, so neither depends
 * on the other having run.
 */
#include "maintenance_notice.h"

#include "cloud_context.h"

#include <QJsonDocument>

namespace {

const QString kKey = QStringLiteral("maintenance_notice");

void ensureTable(CloudContext &context)
{
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS server_state ("
                                            "key TEXT PRIMARY KEY, value TEXT NOT NULL)")});
}

} // namespace

std::optional<QJsonObject> maintenanceNotice(CloudContext &context)
{
    ensureTable(context);
    const auto row = context.db.row(QStringLiteral("SELECT value FROM server_state WHERE key = ?"), {kKey});
    if (!row)
        return std::nullopt;
    // Text that does not parse as a JSON object comes back as an empty object, not as nullopt.
    return QJsonDocument::fromJson(row->value(0).toString().toUtf8()).object();
}

void setMaintenanceNotice(CloudContext &context, const QJsonObject &notice)
{
    ensureTable(context);
    // Clearing deletes the row, so the getter then returns nullopt; the event below still carries
    // the empty object.
    if (notice.isEmpty())
        context.db.run(QStringLiteral("DELETE FROM server_state WHERE key = ?"), {kKey});
    else
        context.db.run(QStringLiteral("INSERT OR REPLACE INTO server_state (key, value) VALUES (?, ?)"),
                       {kKey, QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact))});
    context.events.pushToAll({{QStringLiteral("type"), QStringLiteral("maintenance-notice-changed")},
                              {QStringLiteral("maintenanceNotice"), notice}});
}
