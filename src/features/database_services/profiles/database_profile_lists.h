#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The three lists the database workspace keeps inside a profile. Readers are tolerant:
// a missing or mistyped key gives its default.

struct DatabaseQueryHistoryRecord {
    static constexpr int kMaxRecords = 100;

    QString id;
    QString tabTitle = QStringLiteral("Query");
    QString sql;
    bool succeeded = false;
    std::optional<QString> error = {};
    int rowCount = 0;
    QString affectedRows = QStringLiteral("0");
    int elapsedMs = 0;
    QDateTime executedAt = {};

    static DatabaseQueryHistoryRecord fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const DatabaseQueryHistoryRecord &) const = default;
};

struct DatabaseSavedQuery {
    QString id;
    QString name;
    QString sql;
    QDateTime createdAt = {};
    QDateTime updatedAt = {};

    static DatabaseSavedQuery fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const DatabaseSavedQuery &) const = default;
};

enum class DatabaseExportInterval { fifteenMinutes, hourly, sixHours, daily, weekly };

namespace database_export_interval {
QString name(DatabaseExportInterval interval);
QString label(DatabaseExportInterval interval);
qint64 durationSeconds(DatabaseExportInterval interval);
// Unknown names give hourly.
DatabaseExportInterval fromName(const QString &name);
} // namespace database_export_interval

struct DatabaseExportSchedule {
    QString id;
    QString name;
    QString sql;
    QString directory;
    QString filePrefix = QStringLiteral("database-export");
    QString deviceId;
    DatabaseExportInterval interval = DatabaseExportInterval::hourly;
    bool enabled = true;
    QDateTime nextRunAt;
    std::optional<QDateTime> lastRunAt;
    std::optional<QString> lastError;

    static DatabaseExportSchedule fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const DatabaseExportSchedule &) const = default;
};

namespace database_lists {
// A non-list gives an empty list; non-object elements are skipped; then each list's
// filter applies (history: blank SQL dropped, first 100 kept; saved queries and
// schedules: incomplete records dropped).
QList<DatabaseQueryHistoryRecord> readHistory(const QJsonValue &value);
QList<DatabaseSavedQuery> readSavedQueries(const QJsonValue &value);
QList<DatabaseExportSchedule> readSchedules(const QJsonValue &value);

// ISO-8601 with milliseconds; UTC ends in "Z", local time has no offset.
QString isoText(const QDateTime &time);
// The value's text parsed as ISO-8601, or none.
std::optional<QDateTime> parseIso(const QJsonValue &value);
} // namespace database_lists
