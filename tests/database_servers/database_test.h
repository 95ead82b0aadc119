/*
 * Helpers that let a database test read as plain sequential code: they build connection values for
 * the shared servers, open a ConnectionWrapper on them, and get each task's result through
 * runTask. Names and cells are flattened to string lists, so one comparison covers a whole row.
 * The library path is put in the environment during static initialisation, before a test body can
 * open a connection.
 */
#pragma once

#include "database_servers.h"
#include "features/database/connection/connection_wrapper.h"
#include "test_loop.h"

#include <gtest/gtest.h>

// The library under test, unless the environment names another.
inline const bool kDbNativeChosen = [] {
    if (!qEnvironmentVariableIsSet("TARVEX_DBNATIVE_LIBRARY"))
        qputenv("TARVEX_DBNATIVE_LIBRARY", TARVEX_DBNATIVE_PATH);
    return true;
}();

// Connection values for the shared servers, and a wrapper opened on them.
inline ConnectValue serverValue(int port, QMap<QString, QString> parameters = {})
{
    ConnectValue value;
    value.name = QStringLiteral("test");
    value.target = NetworkTarget{QStringLiteral("127.0.0.1"), port};
    value.user = DatabaseServers::kUser;
    value.password = DatabaseServers::shared().password();
    value.parameters = std::move(parameters);
    return value;
}

inline ConnectValue pgValue()
{
    return serverValue(DatabaseServers::shared().pgPort(), {{QStringLiteral("database"), DatabaseServers::kDatabase}});
}

inline ConnectValue mariadbValue()
{
    return serverValue(DatabaseServers::shared().mariadbPort(), {{QStringLiteral("database"), DatabaseServers::kDatabase}});
}

inline std::unique_ptr<ConnectionWrapper> openWrapper(ConnectValue value, DatabaseType type)
{
    return runTask(ConnectionWrapper::open(std::move(value), type, nullptr));
}

inline BaseQueryResult run(BaseConnection &connection, const QString &sql, std::optional<int> limit = std::nullopt,
                           RowsWanted rows = RowsWanted::some)
{
    return runTask(connection.query(sql, limit, rows));
}

// The failure text of a task, or "no failure".
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    // A successful task has its value dropped. Only exceptions derived from std::exception become
    // text; others pass through to the caller.
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return errorMessage(error);
    }
    return QStringLiteral("no failure");
}

inline QStringList columnNames(const BaseQueryResult &result)
{
    QStringList names;
    for (const BaseQueryColumn &column : result.columns)
        names.append(column.name);
    return names;
}

// A cell without text reads as "<null>", which keeps it apart from an empty string.
inline QStringList cellTexts(const QueryResultRow &row)
{
    QStringList texts;
    for (const DbQueryValue &value : row.values)
        texts.append(value.asString().value_or(QStringLiteral("<null>")));
    return texts;
}
