/*
 * Declares the SQLite variant of the native connection: open() builds the path with dsn() and
 * connects, metadata() lists tables, and the schema overrides satisfy the base interface.
 */
#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

class SQLiteConnection : public DbNativeConnection {
public:
    explicit SQLiteConnection(ImplConnection impl);

    static QCoro::Task<std::unique_ptr<SQLiteConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);

    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
};
