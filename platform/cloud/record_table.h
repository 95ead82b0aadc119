#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class CloudDatabase;

// One table of an account's records, each kept as the JSON body the app sent (sealed
// fields as they came; the cloud never opens them) beside the cloud's own id and times.
// Every read and write is scoped to one account.
class RecordTable {
public:
    RecordTable(CloudDatabase &db, QString table);

    const QString &name() const { return _table; }
    // Oldest first, each with "id", "created_at" and "updated_at" added.
    QList<QJsonObject> list(qint64 userId) const;
    std::optional<QJsonObject> get(qint64 userId, qint64 id) const;
    QJsonObject insert(qint64 userId, const QJsonObject &body);
    // Replaces the stored body; none when the account has no such record.
    std::optional<QJsonObject> replace(qint64 userId, qint64 id, const QJsonObject &body);
    bool remove(qint64 userId, qint64 id);
    // Bytes the account's stored bodies take, without the record `exceptId`.
    qint64 storedBytes(qint64 userId, qint64 exceptId = 0) const;
    void removeAll(qint64 userId);

private:
    QJsonObject fromRow(qint64 id, const QString &body, const QString &createdAt, const QString &updatedAt) const;

    CloudDatabase &_db;
    QString _table;
};
