/*
 * Declares the SQL Server connection. It keeps no data of its own: the current database belongs to
 * the server session and is asked for when needed, and metadata() builds its tree from schemas()
 * and one databaseNode() call per database.
 */
#pragma once

#include "features/database/connection/connect_value.h"
#include "features/database/native/db_native_connection.h"

class MSSQLConnection : public DbNativeConnection {
public:
    explicit MSSQLConnection(ImplConnection impl);

    static QCoro::Task<std::unique_ptr<MSSQLConnection>> open(ConnectValue value);
    static QString dsn(const ConnectValue &value);
    static QString escapeIdent(const QString &name);

    // A database whose catalogue cannot be read keeps its node, marked with the error.
    QCoro::Task<QList<MetaDataNode>> metadata() override;
    QCoro::Task<QList<DatabaseRef>> schemas();
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override;
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override;

private:
    QCoro::Task<MetaDataNode> databaseNode(QString database);
};
