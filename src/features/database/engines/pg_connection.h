/*
 * Declares a connection built on DbNativeConnection, which supplies streaming, ping and close;
 * this class adds its own catalog listing and current-schema handling. Callers obtain a ready
 * instance from open(), which builds on the connection string and timeout statement helpers.
 */
#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

class PGConnection : public DbNativeConnection {
public:
    explicit PGConnection(ImplConnection impl);

    // Sets the statement timeout after opening; a connection whose timeout fails is closed.
    static QCoro::Task<std::unique_ptr<PGConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);
    static QString statementTimeoutSql(const ConnectValue &value);

    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;

private:
    QCoro::Task<QString> currentDatabase();
};
