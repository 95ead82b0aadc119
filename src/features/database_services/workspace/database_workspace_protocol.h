#pragma once

#include "features/assistant/ai_provider_config.h"
#include "features/database_services/profiles/database_profile.h"

#include <QJsonObject>
#include <optional>

// The line protocol between the app and its database workspace process: one JSON open
// request per line on the child's input, event lines "TARVEX_DATABASE_EVENT:{...}" on its
// output. Keys are written in the protocol's order.
inline const QString kDatabaseWorkspaceEventPrefix = QStringLiteral("TARVEX_DATABASE_EVENT:");

struct DatabaseWorkspaceOpenRequest {
    DatabaseProfile profile;
    std::optional<AiProviderConfig> aiConfig;
    QString deviceId;
    QString locale;
};

struct DatabaseWorkspaceAuditEvent {
    QString profileId;
    QString operation;
    QString status;
    std::optional<QString> sql;
    QJsonObject metadata;
    bool operator==(const DatabaseWorkspaceAuditEvent &) const = default;
};

namespace database_workspace_protocol {

QString encodeOpenRequest(const DatabaseWorkspaceOpenRequest &request);
// Throws FormatError for a line that is no request.
DatabaseWorkspaceOpenRequest decodeOpenRequest(const QString &line);

QString encodeHistoryEvent(const QList<DatabaseQueryHistoryRecord> &history, const QString &profileId);
QString encodeSavedQueriesEvent(const QList<DatabaseSavedQuery> &queries, const QString &profileId);
QString encodeSchedulesEvent(const QList<DatabaseExportSchedule> &schedules, const QString &profileId);
QString encodeAuditEvent(const DatabaseWorkspaceAuditEvent &event);

// Nothing for a line of another type or without the prefix; a prefixed line whose JSON does
// not parse throws FormatError.
std::optional<QList<DatabaseQueryHistoryRecord>> decodeHistoryEvent(const QString &line);
std::optional<QList<DatabaseSavedQuery>> decodeSavedQueriesEvent(const QString &line);
std::optional<QList<DatabaseExportSchedule>> decodeSchedulesEvent(const QString &line);
std::optional<DatabaseWorkspaceAuditEvent> decodeAuditEvent(const QString &line);
std::optional<QString> decodeEventProfileId(const QString &line);

// The event with the credentials of its statement masked, in the statement and in every text
// of its metadata (an engine's error quotes the statement). Every audit line passes through it.
DatabaseWorkspaceAuditEvent maskedAuditEvent(DatabaseEngine engine, DatabaseWorkspaceAuditEvent event);

} // namespace database_workspace_protocol
