/*
 * Declares the MySQL connection. It adds no fields to the native base, so the selected database is
 * known only to the server session, and getCurrentSchema() has to query for it.
 */
#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

class MySQLConnection : public DbNativeConnection {
public:
    explicit MySQLConnection(ImplConnection impl);

    // Refuses a user name holding ":", which the connection string cannot carry.
    static QCoro::Task<std::unique_ptr<MySQLConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);

    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
};
