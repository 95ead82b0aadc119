/*
 * Turns a saved profile into an open session. The profile is first translated into the connection
 * layer's own values, then the connection is opened and wrapped in a session. Before the caller
 * gets it, the session learns how the server reads literals and, for a shared profile without
 * write rights, enters read-only mode.
 */
#include "features/database_services/runtime/database_runtime_service.h"

#include "features/database_services/runtime/database_read_only.h"

DatabaseType DatabaseRuntimeService::connectionType(DatabaseEngine engine)
{
    // Both enumerations share one order.
    return static_cast<DatabaseType>(static_cast<int>(engine));
}

// SQLite gets a file target, the other engines a network one. A missing port becomes the engine's
// default, or 0 when it has none. A disabled tunnel is still copied, with its enabled flag off.
ConnectValue DatabaseRuntimeService::connectValue(const DatabaseProfile &profile)
{
    ConnectValue value;
    value.name = profile.name;
    if (profile.engine == DatabaseEngine::sqlite)
        value.target = DbFileTarget{profile.databaseFile.value_or(QString())};
    else
        value.target = NetworkTarget{profile.host,
                                     profile.port.value_or(database_engine::defaultPort(profile.engine).value_or(0))};
    value.user = profile.username;
    value.password = profile.password.value_or(QString());
    value.description = profile.description;
    value.parameters = profile.parameters;
    value.initQueries = profile.initQueries;
    if (profile.sshTunnel) {
        const DatabaseSshTunnel &tunnel = *profile.sshTunnel;
        value.sshTunnel = SshTunnelConfig{tunnel.enabled,
                                          tunnel.host,
                                          tunnel.port,
                                          tunnel.username,
                                          tunnel.authMethod == DatabaseSshAuthMethod::privateKey
                                              ? SshTunnelAuthMethod::privateKey
                                              : SshTunnelAuthMethod::password,
                                          tunnel.password,
                                          tunnel.privateKeyPath,
                                          tunnel.privateKeyPassphrase};
    }
    value.oneStatementPerCall = profile.isShared;
    return value;
}

QCoro::Task<std::unique_ptr<DatabaseSession>> DatabaseRuntimeService::connect(DatabaseProfile profile) const
{
    const ConnectValue value = connectValue(profile);
    std::unique_ptr<ConnectionWrapper> connection =
        co_await ConnectionWrapper::open(value, connectionType(profile.engine), _knownHosts);
    // The profile is moved away here, so later steps read it through the session.
    auto session = std::make_unique<DatabaseSession>(std::move(profile), std::move(connection));
    std::exception_ptr failure;
    try {
        co_await session->readLiteralMode();
        if (database_read_only::appliesTo(session->profile()))
            co_await session->enterReadOnly();
    } catch (...) {
        failure = std::current_exception();
    }
    // A catch block cannot co_await, so the exception is kept, the half-prepared session closed,
    // and the exception raised again.
    if (failure) {
        co_await session->close();
        std::rethrow_exception(failure);
    }
    co_return session;
}
