/*
 * Wraps one SQLite connection, opened and configured in the constructor and closed in the
 * destructor. Statements go through run, which prepares, binds and executes; row, insert and
 * ensureSchema build on it. Qt and SQLite failures turn into a DatabaseError, and transaction
 * relies on such exceptions to roll back. The object holds just the connection's name and looks
 * the handle up on each use, so it belongs to the thread that created it.
 */
#include "cloud_database.h"

#include <QSqlError>
#include <QUuid>

namespace {

[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    throw DatabaseError((what + QStringLiteral(": ") + error.text()).toStdString());
}

} // namespace

// The random suffix keeps connection names unique, as Qt replaces an existing connection when a
// name is reused.
CloudDatabase::CloudDatabase(const QString &path)
    : _connection(QStringLiteral("tarvex-cloud-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        fail(QStringLiteral("cannot open ") + path, db.lastError());
    run(QStringLiteral("PRAGMA journal_mode=WAL"));
    run(QStringLiteral("PRAGMA synchronous=FULL"));
    // SQLite applies this setting per connection, so it has to be issued on each open.
    run(QStringLiteral("PRAGMA foreign_keys=ON"));
}

CloudDatabase::~CloudDatabase()
{
    {
        // The handle must go out of scope before removeDatabase, or Qt warns that the connection
        // is still in use.
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

QSqlDatabase CloudDatabase::database() const
{
    return QSqlDatabase::database(_connection, false);
}

void CloudDatabase::ensureSchema(const QStringList &statements)
{
    transaction([&] {
        for (const QString &statement : statements)
            run(statement);
    });
}

QSqlQuery CloudDatabase::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery query(database());
    if (!query.prepare(sql))
        fail(QStringLiteral("prepare failed"), query.lastError());
    // A null QString is an empty text here; SQL NULL is bound as QVariant().
    for (const QVariant &value : binds)
        query.addBindValue(value.typeId() == QMetaType::QString && value.toString().isNull() ? QVariant(QStringLiteral(""))
                                                                                           : value);
    if (!query.exec())
        fail(QStringLiteral("query failed"), query.lastError());
    return query;
}

std::optional<QSqlRecord> CloudDatabase::row(const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = run(sql, binds);
    if (!query.next())
        return std::nullopt;
    return query.record();
}

qint64 CloudDatabase::insert(const QString &sql, const QVariantList &binds)
{
    return run(sql, binds).lastInsertId().toLongLong();
}

// Not to be nested: SQLite refuses a second BEGIN on the same connection, so work must not call
// transaction or ensureSchema.
void CloudDatabase::transaction(const std::function<void()> &work)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(QStringLiteral("cannot begin a transaction"), db.lastError());
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // Saved first because the rollback can overwrite the last error.
        const QSqlError error = db.lastError();
        db.rollback();
        fail(QStringLiteral("commit failed"), error);
    }
}
