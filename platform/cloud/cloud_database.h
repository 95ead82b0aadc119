#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <stdexcept>

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cloud's SQLite file. Every statement runs in autocommit or inside transaction(),
// so a write is on disk (WAL, synchronous FULL) before the route answers.
class CloudDatabase {
public:
    explicit CloudDatabase(const QString &path);
    ~CloudDatabase();
    CloudDatabase(const CloudDatabase &) = delete;
    CloudDatabase &operator=(const CloudDatabase &) = delete;

    // Each endpoint family creates its own tables.
    void ensureSchema(const QStringList &statements);

    QSqlQuery run(const QString &sql, const QVariantList &binds = {});
    std::optional<QSqlRecord> row(const QString &sql, const QVariantList &binds = {});
    qint64 insert(const QString &sql, const QVariantList &binds = {});
    void transaction(const std::function<void()> &work);

private:
    QString _connection;
    QSqlDatabase database() const;
};
