#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

// Oracle's texts; this build's native library has no Oracle client, so open fails with
// its "Oracle is not available in this build.".
class OracleConnection : public DbNativeConnection {
public:
    explicit OracleConnection(ImplConnection impl);

    static QCoro::Task<std::unique_ptr<OracleConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);
    static QString escapeIdent(const QString &name);

    QCoro::Task<QString> version() override;
    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
};
