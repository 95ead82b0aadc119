#pragma once

#include "features/monitoring/monitor_agent_installer.h"
#include "inventory/host_credentials.h"

#include <functional>
#include <memory>

class ApiService;
class KnownHostsService;
class SshClient;

struct MonitorInstallDependencies {
    ApiService &api;
    // resolveHostCredentials with the app's vault and keys.
    std::function<QCoro::Task<SshCredentials>(HostCredentialsRequest)> credentials;
    KnownHostsService &knownHosts;
    // Where hosts download the agent's scripts, and where agents report to.
    QString fileStoreUrl;
    QString backendUrl;
};

// Installs and removes the monitor agent over SSH: one connection per call, one command
// without a terminal (monitor_install_commands), closed on every path. The host is read
// fresh from the cloud and its key checked with the trusted-keys store; a key the store
// does not know yet is asked about before any password is sent. Failures after the
// connection was asked for are reported (area "monitoring") without the token, the
// password or the host's secrets.
class MonitorInstallService : public MonitorAgentInstaller {
public:
    static constexpr int kConnectMs = 20000;
    static constexpr int kRunMs = 90000;

    explicit MonitorInstallService(MonitorInstallDependencies dependencies);

    QCoro::Task<> installAndStart(Host host, qint64 monitorId, QString token, HostKeyPrompter askHostKey) override;
    QCoro::Task<QStringList> uninstall(qint64 hostId, HostKeyPrompter askHostKey) override;

private:
    QCoro::Task<std::unique_ptr<SshClient>> connect(SshCredentials credentials, HostKeyPrompter askHostKey);

    MonitorInstallDependencies _d;
};
