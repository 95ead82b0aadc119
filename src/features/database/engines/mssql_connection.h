#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

class MSSQLConnection : public DbNativeConnection {
public:
    using DbNativeConnection::DbNativeConnection;

    static QCoro::Task<std::unique_ptr<MSSQLConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);
    static QString escapeIdent(const QString &name);

    QCoro::Task<QString> version() override;
    QCoro::Task<> ping() override;
    // A database whose catalogue cannot be read keeps its node, marked with the error.
    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;
    std::unique_ptr<sql::SQLDefiner> parser(const QString &text) const override;

private:
    QCoro::Task<MetaDataNode> databaseNode(QString database);
};
