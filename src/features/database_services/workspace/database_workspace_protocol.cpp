/*
 * Turns workspace open requests and events into single lines of JSON text and back. The encoders
 * write their members by hand to keep a fixed key order, and event encoders share eventLine(),
 * which puts the prefix, type and profile id in front. The event decoders share eventOf(), so a
 * reader can offer one line to several of them and take the one that answers. Open requests carry
 * no prefix and fail with an exception instead of an empty result. maskedAuditEvent() is a
 * separate step: encodeAuditEvent() writes what it is given, so masking has to come first.
 */
#include "features/database_services/workspace/database_workspace_protocol.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/sql/credential_mask.h"
#include "features/database_services/engine_dialect.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace database_workspace_protocol {

namespace {

// QJsonDocument holds an array or an object at its top, so the value is wrapped in a one-element
// array and the brackets are cut off again. The text a is written as ["a"], 5 bytes, and mid(1, 3)
// leaves "a" with its quotes.
QString compactJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Members are joined as text because QJsonObject sorts its keys and would lose the protocol's
// order. An object passed as the value still comes out in Qt's sorted order.
QString member(const char *key, const QJsonValue &value)
{
    return compactJson(QString::fromLatin1(key)) + QLatin1Char(':') + compactJson(value);
}

template <typename Record>
QJsonArray jsonListOf(const QList<Record> &records)
{
    QJsonArray list;
    for (const Record &record : records)
        list.append(record.toJson());
    return list;
}

// Compact JSON escapes line breaks inside texts, so SQL of several lines still fits one event
// line. The result has no newline at its end. For the profile p1 an audit line begins with the
// prefix and then {"type":"database_audit","profile_id":"p1".
QString eventLine(const char *type, const QString &profileId, const QStringList &rest)
{
    QStringList members = {member("type", QString::fromLatin1(type)), member("profile_id", profileId)};
    members += rest;
    return kDatabaseWorkspaceEventPrefix + QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The event's object when the line is prefixed and of the type; nothing otherwise.
std::optional<QJsonObject> eventOf(const QString &line, const char *type)
{
    if (!line.startsWith(kDatabaseWorkspaceEventPrefix))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(line.mid(kDatabaseWorkspaceEventPrefix.size()).toUtf8(), &error);
    // This check comes before the type is known, so a damaged line throws from whichever decoder
    // sees it first. JSON that parses but is an array just gives nothing.
    if (error.error != QJsonParseError::NoError)
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Invalid database workspace event."));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A null type accepts an event of any type, which decodeEventProfileId() relies on.
    if (type && object.value(QLatin1String("type")).toString() != QLatin1String(type))
        return std::nullopt;
    return object;
}

// The lenient reader: a missing key and a value of the wrong type both give the fallback.
QString textOr(const QJsonObject &object, const char *key, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// The strict reader: missing or null counts as empty text, but a number, list or object throws.
QString strictText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Invalid database workspace profile."));
    return value.toString();
}

} // namespace

QString encodeOpenRequest(const DatabaseWorkspaceOpenRequest &request)
{
    QStringList members = {member("profile", request.profile.toVaultJson()), member("device_id", request.deviceId)};
    // A blank locale is left out altogether, and decodeOpenRequest() then reads it as empty text.
    if (!request.locale.trimmed().isEmpty())
        members.append(member("locale", request.locale));
    if (request.aiConfig) {
        const AiProviderConfig &ai = *request.aiConfig;
        // The nested object is also assembled as text, since passing it to member() as a
        // QJsonObject would sort its keys.
        members.append(compactJson(QStringLiteral("ai_config")) + QStringLiteral(":{") +
                       QStringList{member("provider", ai_provider::id(ai.provider)), member("api_key", ai.apiKey),
                                   member("endpoint_url", ai.endpointUrl), member("model", ai.model),
                                   member("configured", ai.configured)}
                           .join(QLatin1Char(',')) +
                       QLatin1Char('}'));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

DatabaseWorkspaceOpenRequest decodeOpenRequest(const QString &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    // A line that does not parse gives a null document, which is no object either, so both cases
    // end here.
    if (!document.isObject())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Invalid database workspace profile."));
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("profile")).isObject())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Database workspace profile is required."));
    DatabaseWorkspaceOpenRequest request;
    request.profile = DatabaseProfile::fromVaultJson(object.value(QLatin1String("profile")).toObject());
    if (request.profile.id.trimmed().isEmpty())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Database workspace profile ID is required."));
    const QJsonValue ai = object.value(QLatin1String("ai_config"));
    // An ai_config that is missing, null or no object leaves the request without an AI
    // configuration; only an object is checked field by field.
    if (ai.isObject()) {
        const QJsonObject config = ai.toObject();
        const AiProviderType provider = ai_provider::fromId(strictText(config, "provider"));
        // The results of these two calls are dropped on purpose: they only throw on a key or
        // endpoint that is not text, before fromSecretJson() reads the object.
        strictText(config, "api_key");
        strictText(config, "endpoint_url");
        AiProviderConfig read = AiProviderConfig::fromSecretJson(provider, config);
        // Model and configured are set after fromSecretJson(), so the values of this line win over
        // what it filled in. Only a JSON true counts as configured; 1 or "true" gives false.
        read.model = strictText(config, "model");
        read.configured = config.value(QLatin1String("configured")) == QJsonValue(true);
        request.aiConfig = read;
    }
    request.deviceId = textOr(object, "device_id", QString());
    request.locale = textOr(object, "locale", QString());
    return request;
}

QString encodeHistoryEvent(const QList<DatabaseQueryHistoryRecord> &history, const QString &profileId)
{
    return eventLine("query_history_changed", profileId, {member("history", jsonListOf(history))});
}

QString encodeSavedQueriesEvent(const QList<DatabaseSavedQuery> &queries, const QString &profileId)
{
    return eventLine("saved_queries_changed", profileId, {member("queries", jsonListOf(queries))});
}

QString encodeSchedulesEvent(const QList<DatabaseExportSchedule> &schedules, const QString &profileId)
{
    return eventLine("export_schedules_changed", profileId, {member("schedules", jsonListOf(schedules))});
}

QString encodeAuditEvent(const DatabaseWorkspaceAuditEvent &event)
{
    // An event without a statement still writes the sql key, as null, and decodeAuditEvent() turns
    // that back into no statement.
    return eventLine("database_audit", event.profileId,
                     {member("operation", event.operation), member("status", event.status),
                      member("sql", event.sql ? QJsonValue(*event.sql) : QJsonValue(QJsonValue::Null)),
                      member("metadata", event.metadata)});
}

std::optional<QList<DatabaseQueryHistoryRecord>> decodeHistoryEvent(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line, "query_history_changed");
    if (!event)
        return std::nullopt;
    return database_lists::readHistory(event->value(QLatin1String("history")));
}

std::optional<QList<DatabaseSavedQuery>> decodeSavedQueriesEvent(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line, "saved_queries_changed");
    if (!event)
        return std::nullopt;
    // An empty list means the event came with no usable queries, while nothing means the line was
    // not this event. Entries that are no objects are skipped.
    QList<DatabaseSavedQuery> queries;
    for (const QJsonValue &value : event->value(QLatin1String("queries")).toArray()) {
        if (value.isObject())
            queries.append(DatabaseSavedQuery::fromJson(value.toObject()));
    }
    return queries;
}

std::optional<QList<DatabaseExportSchedule>> decodeSchedulesEvent(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line, "export_schedules_changed");
    if (!event)
        return std::nullopt;
    QList<DatabaseExportSchedule> schedules;
    for (const QJsonValue &value : event->value(QLatin1String("schedules")).toArray()) {
        if (value.isObject())
            schedules.append(DatabaseExportSchedule::fromJson(value.toObject()));
    }
    return schedules;
}

std::optional<DatabaseWorkspaceAuditEvent> decodeAuditEvent(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line, "database_audit");
    if (!event)
        return std::nullopt;
    const QJsonValue sql = event->value(QLatin1String("sql"));
    // Missing texts get defaults here, "query" for the operation and "success" for the status, and
    // metadata that is no object becomes an empty one.
    return DatabaseWorkspaceAuditEvent{textOr(*event, "profile_id", QString()),
                                       textOr(*event, "operation", QStringLiteral("query")),
                                       textOr(*event, "status", QStringLiteral("success")),
                                       sql.isString() ? std::optional<QString>(sql.toString()) : std::nullopt,
                                       event->value(QLatin1String("metadata")).toObject()};
}

std::optional<QString> decodeEventProfileId(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line, nullptr);
    if (!event)
        return std::nullopt;
    const QString id = textOr(*event, "profile_id", QString()).trimmed();
    // An id of blanks only counts as no id.
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

DatabaseWorkspaceAuditEvent maskedAuditEvent(DatabaseEngine engine, DatabaseWorkspaceAuditEvent event)
{
    // Without a statement there is nothing to derive credentials from, so the metadata is returned
    // unchanged too.
    if (!event.sql)
        return event;
    const sql::DialectType dialect = dialectOf(engine);
    // The metadata goes first because maskCredentialsIn() needs the statement as it was run; once
    // event.sql is overwritten below, the original text is gone.
    for (auto it = event.metadata.begin(); it != event.metadata.end(); ++it) {
        if (it.value().isString())
            it.value() = sql::maskCredentialsIn(dialect, *event.sql, it.value().toString());
    }
    event.sql = sql::maskCredentials(dialect, *event.sql);
    return event;
}

} // namespace database_workspace_protocol
