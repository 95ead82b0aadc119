#pragma once

#include "core/task_scope.h"
#include "features/database/connection/connect_value.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KnownHostsService;
class SshClient;
class TcpListener;

// A loopback listener whose connections go to the database through a bastion's
// direct-tcpip channels. Only a host key the known-hosts store trusts (algorithm, MD5 and
// SHA-256) is accepted; open waits for the login, so a refused key or login is open's
// error rather than the engine's closed connection later.
class SshTunnel {
public:
    SshTunnel(SshTunnelConfig config, QString targetHost, int targetPort, KnownHostsService &knownHosts);
    ~SshTunnel();

    QCoro::Task<> open();
    QCoro::Task<> close();
    // The loopback end point; StateError "ssh tunnel is not open" while closed.
    QString host() const;
    int port() const;

    // The checks before any network activity; throws StateError.
    static void checkConfig(const SshTunnelConfig &config, const QString &targetHost, int targetPort);

private:
    void accept(int fd);

    SshTunnelConfig _config;
    QString _targetHost;
    int _targetPort;
    KnownHostsService &_knownHosts;
    std::optional<QString> _localHost;
    std::optional<int> _localPort;
    std::unique_ptr<SshClient> _client;
    std::unique_ptr<TcpListener> _server;
    bool _closed = false;
    std::unique_ptr<TaskScope> _relays;
};
