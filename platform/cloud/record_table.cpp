/*
 * Keeps JSON bodies in one SQL table and hands them back merged with their id and times. Writes
 * pass through encoded, which strips those three fields, and reads through fromRow, which puts
 * them back from the columns, so the columns are their only source. The user id is part of each
 * query's condition, so another account's record looks the same as a missing one. No transaction
 * is opened here: a caller that needs several calls to hold together has to open it.
 */
#include "record_table.h"

#include "cloud_database.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

// UTC in a fixed-width form, so stored times also sort correctly as text.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The cloud's own fields are added on every read, never stored.
QString encoded(QJsonObject body)
{
    // An app may send back a record just as it read it: {"id":7,"label":"a"} is stored as
    // {"label":"a"}. The body is a copy, so the caller's object keeps its fields.
    for (const char *own : {"id", "created_at", "updated_at"})
        body.remove(QLatin1String(own));
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

// The database is held by reference and must outlive this object and its copies. Building a second
// one for the same table is harmless, but an existing table is left as it is, so a column added
// here does not reach it.
RecordTable::RecordTable(CloudDatabase &db, QString table) : _db(db), _table(std::move(table))
{
    // The table name is one of the cloud's own constants, never outside input.
    _db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                     "id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES users(id),"
                                     " body TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)")
                          .arg(_table),
                      QStringLiteral("CREATE INDEX IF NOT EXISTS %1_user ON %1 (user_id)").arg(_table)});
}

QJsonObject RecordTable::fromRow(qint64 id, const QString &body, const QString &createdAt,
                                 const QString &updatedAt) const
{
    // A body that does not parse becomes an empty object, so the record still appears with its id
    // and times.
    QJsonObject record = QJsonDocument::fromJson(body.toUtf8()).object();
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("created_at"), createdAt);
    record.insert(QStringLiteral("updated_at"), updatedAt);
    return record;
}

QList<QJsonObject> RecordTable::list(qint64 userId) const
{
    QList<QJsonObject> records;
    // AUTOINCREMENT never hands out an id twice, so id order is the order of insertion.
    QSqlQuery query = _db.run(
        QStringLiteral("SELECT id, body, created_at, updated_at FROM %1 WHERE user_id = ? ORDER BY id").arg(_table),
        {userId});
    while (query.next())
        records.append(fromRow(query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                               query.value(3).toString()));
    return records;
}

std::optional<QJsonObject> RecordTable::get(qint64 userId, qint64 id) const
{
    const auto row = _db.row(
        QStringLiteral("SELECT body, created_at, updated_at FROM %1 WHERE user_id = ? AND id = ?").arg(_table),
        {userId, id});
    if (!row)
        return std::nullopt;
    return fromRow(id, row->value(0).toString(), row->value(1).toString(), row->value(2).toString());
}

QJsonObject RecordTable::insert(qint64 userId, const QJsonObject &body)
{
    // One reading of the clock serves both columns, so a new record has equal times.
    const QString time = now();
    const qint64 id = _db.insert(
        QStringLiteral("INSERT INTO %1 (user_id, body, created_at, updated_at) VALUES (?, ?, ?, ?)").arg(_table),
        {userId, encoded(body), time, time});
    // Built from the encoded body, so the reply equals what a later get returns, without a second
    // query.
    return fromRow(id, encoded(body), time, time);
}

std::optional<QJsonObject> RecordTable::replace(qint64 userId, qint64 id, const QJsonObject &body)
{
    QSqlQuery query = _db.run(
        QStringLiteral("UPDATE %1 SET body = ?, updated_at = ? WHERE user_id = ? AND id = ?").arg(_table),
        {encoded(body), now(), userId, id});
    // The row count is the only sign of a missing record, as an UPDATE that matches nothing is no
    // error. "created_at" is left alone.
    if (query.numRowsAffected() < 1)
        return std::nullopt;
    return get(userId, id);
}

bool RecordTable::remove(qint64 userId, qint64 id)
{
    return _db.run(QStringLiteral("DELETE FROM %1 WHERE user_id = ? AND id = ?").arg(_table), {userId, id})
               .numRowsAffected()
        > 0;
}

void RecordTable::removeAll(qint64 userId)
{
    _db.run(QStringLiteral("DELETE FROM %1 WHERE user_id = ?").arg(_table), {userId});
}

qint64 RecordTable::storedBytes(qint64 userId, qint64 exceptId) const
{
    // LENGTH of a text counts characters, so the cast to BLOB is what makes this bytes: "é" counts
    // 2, not 1. SUM over no rows is NULL, hence COALESCE. Ids start at 1, so the default exceptId
    // of 0 leaves nothing out; a replace can pass its own id so that the old body is not counted
    // beside the new one.
    const auto row = _db.row(QStringLiteral("SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB))), 0) FROM %1"
                                            " WHERE user_id = ? AND id != ?")
                                 .arg(_table),
                             {userId, exceptId});
    return row ? row->value(0).toLongLong() : 0;
}
