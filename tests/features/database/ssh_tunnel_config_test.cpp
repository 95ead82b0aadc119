// What a tunnel checks before it reaches the network.
#include "core/errors.h"
#include "features/database/tunnel/ssh_tunnel.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

SshTunnelConfig tunnelConfig(QString host, int port, QString user)
{
    SshTunnelConfig config;
    config.enabled = true;
    config.host = std::move(host);
    config.port = port;
    config.user = std::move(user);
    config.password = QStringLiteral("pw");
    return config;
}

QString failureOf(const SshTunnelConfig &config, const QString &target, int targetPort)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    SshTunnel tunnel(config, target, targetPort, knownHosts);
    try {
        runTask(tunnel.open());
    } catch (const StateError &error) {
        return error.message();
    }
    return QStringLiteral("opened");
}

TEST(SshTunnelConfig, ChecksInOrderBeforeConnecting)
{
    struct Case {
        SshTunnelConfig config;
        QString target;
        int targetPort;
        QString message;
    };
    SshTunnelConfig blankPassword = tunnelConfig("b", 22, "u");
    blankPassword.password = QStringLiteral("   ");
    SshTunnelConfig keyWithoutPath = tunnelConfig("b", 22, "u");
    keyWithoutPath.password.reset();
    keyWithoutPath.authMethod = SshTunnelAuthMethod::privateKey;
    SshTunnelConfig emptyKeyFile = keyWithoutPath;
    emptyKeyFile.privateKeyPath = QStringLiteral("/dev/null");
    const Case cases[] = {
        {tunnelConfig(" ", 22, ""), "db", 5432, "ssh: bastion host is required"},
        {tunnelConfig("b", 0, ""), "db", 5432, "ssh: user is required"},
        {tunnelConfig("b", 65536, "u"), "db", 5432, "ssh: invalid bastion port 65536"},
        {tunnelConfig("b", 0, "u"), "db", 5432, "ssh: invalid bastion port 0"},
        {tunnelConfig("b", 65535, "u"), " ", 5432, "ssh: forward target host is required"},
        {tunnelConfig("b", 22, "u"), "db", 0, "ssh: invalid forward target port 0"},
        {tunnelConfig("b", 22, "u"), "db", 65536, "ssh: invalid forward target port 65536"},
        {blankPassword, "db", 5432, "ssh: password is required"},
        {keyWithoutPath, "db", 5432, "ssh: private key path is required"},
        {emptyKeyFile, "db", 5432, "ssh: no private key loaded from /dev/null"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureOf(c.config, c.target, c.targetPort), c.message) << c.message.toStdString();
}

TEST(SshTunnelConfig, EndPointOnlyWhileOpen)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    SshTunnel tunnel(tunnelConfig("b", 22, "u"), QStringLiteral("db"), 5432, knownHosts);
    try {
        (void)tunnel.host();
        FAIL() << "a closed tunnel has no end point";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ssh tunnel is not open"));
    }
    EXPECT_THROW(tunnel.port(), StateError);
}

} // namespace
