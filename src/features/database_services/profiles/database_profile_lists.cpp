/*
 * Reads and writes the three lists kept inside a database profile: query history, saved queries
 * and export schedules. Each list reader turns the array's objects into records through the
 * record's fromJson, then drops those that fail its filter. The fromJson methods do not reject bad
 * fields; they lean on the small helpers here for fallbacks, length cuts and clamping, so
 * completeness is judged only in the list readers. Export intervals are stored by name, and one
 * table supplies their name, label and length.
 */
#include "features/database_services/profiles/database_profile_lists.h"

#include "core/json_read.h"
#include "l10n/localization_scope.h"
#include "inventory/json_list.h"

#include <limits>

namespace database_lists {

QString isoText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

// Qt reports unparsable text as an invalid QDateTime. Turning that into none lets each caller
// choose its own fallback, such as now, an hour ahead, or no date.
std::optional<QDateTime> parseIso(const QJsonValue &value)
{
    const QDateTime parsed = QDateTime::fromString(json::textOf(value), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

} // namespace database_lists

namespace {

using database_lists::isoText;
using database_lists::parseIso;

// The value's text form when present and not null, else the fallback; cut to `limit`.
QString text(const QJsonObject &json, const QString &key, const QString &fallback = {}, int limit = -1)
{
    const QJsonValue value = json.value(key);
    const QString result = json::isAbsent(value) ? fallback : json::textOf(value);
    // A negative limit means no cut. The limit counts UTF-16 units and applies to the fallback as
    // well.
    return limit < 0 ? result : result.left(limit);
}

// Unlike text(), this keeps a missing value apart from an empty one, so a record without an error
// is written back with null and not with empty text.
std::optional<QString> textCutOrNone(const QJsonObject &json, const QString &key, int limit = -1)
{
    const QJsonValue value = json.value(key);
    if (json::isAbsent(value))
        return std::nullopt;
    const QString result = json::textOf(value);
    return limit < 0 ? result : result.left(limit);
}

// Clamps in 64 bits before narrowing to int: -5 gives 0, and 3000000000 gives 2147483647. A
// missing count gives 0.
int clampedCount(const QJsonObject &json, const QString &key)
{
    const auto value = json::optInt(json, key).value_or(0);
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// The fallback also covers a date that is present but cannot be parsed.
QDateTime dateOr(const QJsonObject &json, const QString &key, const QDateTime &fallback)
{
    return parseIso(json.value(key)).value_or(fallback);
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(isoText(*time)) : QJsonValue(QJsonValue::Null);
}

} // namespace

DatabaseQueryHistoryRecord DatabaseQueryHistoryRecord::fromJson(const QJsonObject &json)
{
    DatabaseQueryHistoryRecord record;
    record.id = text(json, QStringLiteral("id"), {}, 200);
    record.tabTitle = text(json, QStringLiteral("tab_title"), QStringLiteral("Query"), 100);
    record.sql = text(json, QStringLiteral("sql"), {}, 50000);
    // Only a JSON true counts as success; a missing key, the text "true" or the number 1 all read
    // as failed.
    record.succeeded = json.value(QStringLiteral("succeeded")) == QJsonValue(true);
    record.error = textCutOrNone(json, QStringLiteral("error"), 4000);
    record.rowCount = clampedCount(json, QStringLiteral("row_count"));
    record.affectedRows = text(json, QStringLiteral("affected_rows"), QStringLiteral("0"), 50);
    record.elapsedMs = clampedCount(json, QStringLiteral("elapsed_ms"));
    // A record without a usable date gets the time of reading, so reading the same JSON twice can
    // give records that compare unequal.
    record.executedAt = dateOr(json, QStringLiteral("executed_at"), QDateTime::currentDateTime());
    return record;
}

QJsonObject DatabaseQueryHistoryRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("tab_title"), tabTitle},
            {QStringLiteral("sql"), sql},
            {QStringLiteral("succeeded"), succeeded},
            {QStringLiteral("error"), json::orNull(error)},
            {QStringLiteral("row_count"), rowCount},
            {QStringLiteral("affected_rows"), affectedRows},
            {QStringLiteral("elapsed_ms"), elapsedMs},
            {QStringLiteral("executed_at"), isoText(executedAt)}};
}

DatabaseSavedQuery DatabaseSavedQuery::fromJson(const QJsonObject &json)
{
    // One reading of the clock serves both dates, so a query that lacks both gets equal created
    // and updated times.
    const QDateTime now = QDateTime::currentDateTime();
    // Values are matched to members by position. The first three are all strings, so reordering
    // the struct's members would still compile but mix them up.
    return {text(json, QStringLiteral("id")), text(json, QStringLiteral("name")), text(json, QStringLiteral("sql")),
            dateOr(json, QStringLiteral("created_at"), now), dateOr(json, QStringLiteral("updated_at"), now)};
}

QJsonObject DatabaseSavedQuery::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("sql"), sql},
            {QStringLiteral("created_at"), isoText(createdAt)},
            {QStringLiteral("updated_at"), isoText(updatedAt)}};
}

namespace database_export_interval {

namespace {
struct Entry {
    DatabaseExportInterval value;
    const char *name;
    QString (AppLocalizations::*label)() const;
    qint64 seconds;
};
// Rows must stay in the order of the enum, because entry() uses the enum value as the index. For
// example, sixHours has value 2 and so takes the third row, 21600 seconds. A new interval needs
// its row at the same position.
const Entry kEntries[] = {
    {DatabaseExportInterval::fifteenMinutes, "fifteenMinutes", &AppLocalizations::exportEveryFifteenMinutes, 15 * 60},
    {DatabaseExportInterval::hourly, "hourly", &AppLocalizations::exportHourly, 3600},
    {DatabaseExportInterval::sixHours, "sixHours", &AppLocalizations::exportEverySixHours, 6 * 3600},
    {DatabaseExportInterval::daily, "daily", &AppLocalizations::exportDaily, 24 * 3600},
    {DatabaseExportInterval::weekly, "weekly", &AppLocalizations::exportWeekly, 7 * 24 * 3600},
};
// The index is not range checked, so the interval must be one of the named enum values.
const Entry &entry(DatabaseExportInterval interval)
{
    return kEntries[static_cast<int>(interval)];
}
} // namespace

QString name(DatabaseExportInterval interval)
{
    return QLatin1String(entry(interval).name);
}

QString label(DatabaseExportInterval interval)
{
    // The table holds a pointer to the member function, not the text, so the label is fetched from
    // the localizations at each call.
    return (l10n().*entry(interval).label)();
}

qint64 durationSeconds(DatabaseExportInterval interval)
{
    return entry(interval).seconds;
}

// The match is case-sensitive, so "Daily" gives hourly. So does the empty text passed in for a
// schedule that has no interval.
DatabaseExportInterval fromName(const QString &name)
{
    for (const Entry &candidate : kEntries) {
        if (name == QLatin1String(candidate.name))
            return candidate.value;
    }
    return DatabaseExportInterval::hourly;
}

} // namespace database_export_interval

DatabaseExportSchedule DatabaseExportSchedule::fromJson(const QJsonObject &json)
{
    DatabaseExportSchedule schedule;
    schedule.id = text(json, QStringLiteral("id"));
    schedule.name = text(json, QStringLiteral("name"));
    schedule.sql = text(json, QStringLiteral("sql"));
    schedule.directory = text(json, QStringLiteral("directory"));
    // The fallback is the struct's own default, still in place at this point, so that prefix is
    // defined in one place only.
    schedule.filePrefix = text(json, QStringLiteral("file_prefix"), schedule.filePrefix);
    schedule.deviceId = text(json, QStringLiteral("device_id"));
    schedule.interval = database_export_interval::fromName(text(json, QStringLiteral("interval")));
    // The reverse of the rule for succeeded: only a JSON false turns a schedule off, and a missing
    // or mistyped value leaves it on.
    schedule.enabled = json.value(QStringLiteral("enabled")) != QJsonValue(false);
    // Without a usable date the next run is set an hour ahead, so the schedule is not already due
    // when read. The hour is fixed and does not depend on the interval.
    schedule.nextRunAt = dateOr(json, QStringLiteral("next_run_at"), QDateTime::currentDateTime().addSecs(3600));
    schedule.lastRunAt = parseIso(json.value(QStringLiteral("last_run_at")));
    schedule.lastError = textCutOrNone(json, QStringLiteral("last_error"));
    return schedule;
}

QJsonObject DatabaseExportSchedule::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("sql"), sql},
            {QStringLiteral("directory"), directory},
            {QStringLiteral("file_prefix"), filePrefix},
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("interval"), database_export_interval::name(interval)},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("next_run_at"), isoText(nextRunAt)},
            {QStringLiteral("last_run_at"), timeOrNull(lastRunAt)},
            {QStringLiteral("last_error"), json::orNull(lastError)}};
}

namespace database_lists {

QList<DatabaseQueryHistoryRecord> readHistory(const QJsonValue &value)
{
    QList<DatabaseQueryHistoryRecord> kept;
    for (const auto &record : readObjectElements<DatabaseQueryHistoryRecord>(value)) {
        // The limit counts kept records, not those examined. If the first 20 of 130 records have
        // blank SQL, records 21 to 120 are kept.
        if (kept.size() == DatabaseQueryHistoryRecord::kMaxRecords)
            break;
        if (!blank(record.sql))
            kept.append(record);
    }
    return kept;
}

QList<DatabaseSavedQuery> readSavedQueries(const QJsonValue &value)
{
    QList<DatabaseSavedQuery> kept;
    for (const auto &query : readObjectElements<DatabaseSavedQuery>(value)) {
        // The id only has to be non-empty, while the name and SQL must hold something other than
        // whitespace.
        if (!query.id.isEmpty() && !blank(query.name) && !blank(query.sql))
            kept.append(query);
    }
    return kept;
}

QList<DatabaseExportSchedule> readSchedules(const QJsonValue &value)
{
    QList<DatabaseExportSchedule> kept;
    for (const auto &schedule : readObjectElements<DatabaseExportSchedule>(value)) {
        // The device id is not required here, so a schedule without one is kept with an empty id.
        if (!schedule.id.isEmpty() && !schedule.name.isEmpty() && !blank(schedule.sql) && !blank(schedule.directory))
            kept.append(schedule);
    }
    return kept;
}

} // namespace database_lists
