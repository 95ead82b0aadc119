#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

// Redis commands as {"cmd","args"} documents; database numbers play the part of schemas.
class RedisConnection : public DbNativeConnection {
public:
    RedisConnection(ImplConnection impl, qint64 database)
        : DbNativeConnection(impl, {sql::DialectType::redis, QStringLiteral("PING")}), _database(database)
    {
    }

    static QCoro::Task<std::unique_ptr<RedisConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);

    // The connection's own statements: trimmed, untagged, never limited.
    std::unique_ptr<QueryStream> queryStream(const QString &text, std::optional<int> limit = std::nullopt,
                                             RowsWanted rows = RowsWanted::some) override;
    // A successful SELECT, typed or not, moves the remembered database.
    std::unique_ptr<QueryStream> queryStreamInternal(const QString &text, RowsWanted rows) override;
    QCoro::Task<QString> version() override;
    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
    bool supportsKillQuery() const override { return false; }

private:
    qint64 _database;
};
