/*
 * Declares the MongoDB connection, which adds a remembered database name to the native connection
 * base. Statements sent through queryStream() run against that name until setCurrentSchema()
 * replaces it.
 */
#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

// Shell statements; databases play the part of schemas, collections of tables.
class MongoConnection : public DbNativeConnection {
public:
    // Passes no version statement to the base, unlike the MySQL and PostgreSQL classes, because
    // version() is overridden to read the result itself.
    MongoConnection(ImplConnection impl, QString database)
        : DbNativeConnection(impl, {sql::DialectType::mongodb, QStringLiteral("db.version()")}), _database(std::move(database))
    {
    }

    static QCoro::Task<std::unique_ptr<MongoConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);
    static QString databaseName(const ConnectValue &value);
    static QString shellDocument(const QString &text, const QString &database);

    std::unique_ptr<QueryStream> queryStream(const QString &text, std::optional<int> limit = std::nullopt,
                                             RowsWanted rows = RowsWanted::some) override;
    QCoro::Task<QString> version() override;
    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
    bool supportsKillQuery() const override { return false; }

private:
    QCoro::Task<BaseQueryResult> queryOnDb(QString database);

    // Never blank on a connection made by open(): databaseName() falls back to "test" and
    // setCurrentSchema() ignores blank names.
    QString _database;
};
