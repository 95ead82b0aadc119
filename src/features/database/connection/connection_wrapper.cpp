/*
 * Opens an engine connection, through an SSH tunnel when one is enabled, and owns both until they
 * are closed. Opening runs in a fixed order: tunnel, engine, wrapper, then the init queries, since
 * each step needs the one before it. A failure at a later step closes what was already opened and
 * then reaches the caller. Closing goes the other way, engine before tunnel, because the engine's
 * traffic runs through the tunnel.
 */
#include "features/database/connection/connection_wrapper.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/engines/mongo_connection.h"
#include "features/database/engines/mssql_connection.h"
#include "features/database/engines/mysql_connection.h"
#include "features/database/engines/oracle_connection.h"
#include "features/database/engines/pg_connection.h"
#include "features/database/engines/redis_connection.h"
#include "features/database/engines/sqlite_connection.h"
#include "features/database/tunnel/ssh_tunnel.h"

ConnectionWrapper::ConnectionWrapper(std::unique_ptr<BaseConnection> engine, std::unique_ptr<SshTunnel> tunnel)
    : _engine(std::move(engine)), _tunnel(std::move(tunnel))
{
}

// Defined here because the header only forward-declares SshTunnel, and unique_ptr needs the
// complete type to delete it.
ConnectionWrapper::~ConnectionWrapper() = default;

// The value is taken by copy so that it lives in the coroutine's frame while the engine's open is
// awaited.
QCoro::Task<std::unique_ptr<BaseConnection>> ConnectionWrapper::openEngine(ConnectValue value, DatabaseType type)
{
    switch (type) {
    case DatabaseType::mysql: co_return co_await MySQLConnection::open(value);
    case DatabaseType::pg: co_return co_await PGConnection::open(value);
    case DatabaseType::oracle: co_return co_await OracleConnection::open(value);
    case DatabaseType::mssql: co_return co_await MSSQLConnection::open(value);
    case DatabaseType::sqlite: co_return co_await SQLiteConnection::open(value);
    case DatabaseType::redis: co_return co_await RedisConnection::open(value);
    case DatabaseType::mongodb: co_return co_await MongoConnection::open(value);
    }
    throw StateError(FailureKind::Unexpected, QStringLiteral("Unknown database type."));
}

QCoro::Task<std::unique_ptr<ConnectionWrapper>> ConnectionWrapper::open(ConnectValue value, DatabaseType type,
                                                                        KnownHostsService *knownHosts)
{
    // A copy, so that the target can be redirected while value keeps the real host for the tunnel.
    ConnectValue engineValue = value;
    std::unique_ptr<SshTunnel> tunnel;
    std::unique_ptr<BaseConnection> engine;
    // co_await is not allowed inside a catch handler, so the failure is kept here and the cleanup
    // runs after the block.
    std::exception_ptr failure;
    try {
        if (type != DatabaseType::sqlite) {
            if (value.sshTunnel && value.sshTunnel->enabled) {
                if (!knownHosts)
                    throw StateError(FailureKind::Unexpected,
                                     QStringLiteral("ssh: no known hosts store to check the bastion's key"));
                tunnel = std::make_unique<SshTunnel>(*value.sshTunnel, value.getHost(), value.getPort().value_or(0),
                                                     *knownHosts);
                co_await tunnel->open();
                // The engine now connects to the tunnel's near end, and the tunnel carries the
                // traffic to the host and port it was built with.
                engineValue.target = NetworkTarget{tunnel->host(), tunnel->port()};
            } else {
                engineValue.target = NetworkTarget{value.getHost(), value.getPort().value_or(0)};
            }
        }
        engine = co_await openEngine(engineValue, type);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The tunnel is set as soon as it is constructed, so one whose own open failed is closed
        // here too.
        if (tunnel)
            co_await tunnel->close();
        std::rethrow_exception(failure);
    }
    std::unique_ptr<ConnectionWrapper> wrapper(new ConnectionWrapper(std::move(engine), std::move(tunnel)));
    wrapper->listen();
    try {
        for (const QString &statement : value.initQueries)
            co_await wrapper->query(statement);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure while closing is dropped so that the caller sees the init query's failure,
        // which came first.
        try {
            co_await wrapper->close();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_return wrapper;
}

QCoro::Task<> ConnectionWrapper::close()
{
    if (_closed)
        co_return;
    // Set before the first await, so a second call made while this one is suspended returns at
    // once.
    _closed = true;
    std::exception_ptr failure;
    try {
        co_await _engine->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (_tunnel)
        co_await _tunnel->close();
    if (failure)
        std::rethrow_exception(failure);
}
