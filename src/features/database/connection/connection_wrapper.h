#pragma once

#include "features/database/connection/base_connection.h"
#include "features/database/connection/connect_value.h"

class KnownHostsService;
class SshTunnel;

// The facade the services hold: the SSH tunnel when asked, the engine connection, the
// init queries; every statement goes through the shared queryStream.
class ConnectionWrapper : public BaseConnection {
public:
    // knownHosts decides which bastion keys a tunnel trusts; needed only with a tunnel.
    static QCoro::Task<std::unique_ptr<ConnectionWrapper>> open(ConnectValue value, DatabaseType type,
                                                                KnownHostsService *knownHosts);
    ~ConnectionWrapper() override;

    // Closes the engine connection, then the tunnel, even when the engine's close failed
    // (that failure is passed on afterwards).
    QCoro::Task<> close() override;
    QCoro::Task<QString> version() override { return _engine->version(); }
    QCoro::Task<> ping() override { return _engine->ping(); }
    QCoro::Task<QList<MetaDataNode>> metadata() override { return _engine->metadata(); }
    QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() override { return _engine->getCurrentSchema(); }
    QCoro::Task<> setCurrentSchema(DatabaseRef ref) override { return _engine->setCurrentSchema(std::move(ref)); }
    QCoro::Task<> killQuery() override { return _engine->killQuery(); }
    bool supportsKillQuery() const override { return _engine->supportsKillQuery(); }
    std::unique_ptr<sql::SQLDefiner> parser(const QString &text) const override { return _engine->parser(text); }
    std::unique_ptr<QueryStream> queryStreamInternal(const QString &text, RowsWanted rows) override
    {
        return _engine->queryStreamInternal(text, rows);
    }

    BaseConnection &engine() const { return *_engine; }
    // The tunnel's end point, when one is open.
    SshTunnel *tunnel() const { return _tunnel.get(); }

    // The engine connection of a type, opened with value.
    static QCoro::Task<std::unique_ptr<BaseConnection>> openEngine(ConnectValue value, DatabaseType type);

private:
    ConnectionWrapper(std::unique_ptr<BaseConnection> engine, std::unique_ptr<SshTunnel> tunnel);

    std::unique_ptr<BaseConnection> _engine;
    std::unique_ptr<SshTunnel> _tunnel;
    bool _closed = false;
};
