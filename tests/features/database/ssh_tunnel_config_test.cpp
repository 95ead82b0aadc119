// What a tunnel checks before it reaches the network.
#include "core/errors.h"
#include "features/database/tunnel/ssh_tunnel.h"
#include "host_keys/known_hosts_service.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "shown_failure.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// Gives a configuration with a password set, so that each case needs to spoil only the value it is
// about.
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

// Opens a new tunnel and returns the message of the StateError it throws. When nothing is thrown
// the result is "opened", which matches no expected message and so fails the comparison. An
// exception of another type is not caught here. The locals are declared in the order in which they
// are handed on, so the tunnel is destroyed before the service and the store.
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

// Some cases are wrong in two ways to fix the order of the checks. A blank host together with an
// empty user reports the host, and port 0 together with an empty user reports the user, so host
// comes before user and user before port.
TEST(SshTunnelConfig, ChecksInOrderBeforeConnecting)
{
    struct Case {
        SshTunnelConfig config;
        QString target;
        int targetPort;
        QString message;
    };
    SshTunnelConfig blankPassword = tunnelConfig("b", 22, "u");
    // A password of blanks only must be refused like a missing one.
    blankPassword.password = QStringLiteral("   ");
    SshTunnelConfig keyWithoutPath = tunnelConfig("b", 22, "u");
    // The password is optional and is cleared here, so the refusal can only come from the missing
    // key path.
    keyWithoutPath.password.reset();
    keyWithoutPath.authMethod = SshTunnelAuthMethod::privateKey;
    SshTunnelConfig emptyKeyFile = keyWithoutPath;
    // On Unix-like systems this file can be opened but holds nothing, so the failure is that no
    // key was loaded and not that the file could not be read.
    emptyKeyFile.privateKeyPath = QStringLiteral("/dev/null");
    // The ports are tried at both edges: 0 and 65536 are refused, while 65535 passes as the
    // bastion port, since that case gets as far as the blank target host.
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

// What the user reads of a refused tunnel set-up, in German.
TEST(SshTunnelConfig, RefusalsReadInGerman)
{
    LocalizationScope german;
    // Must be set before the loop, because the texts are expected in German.
    german.setLocale(QLocale(QLocale::German));
    SshTunnelConfig keyWithoutPath = tunnelConfig("b", 22, "u");
    keyWithoutPath.password.reset();
    keyWithoutPath.authMethod = SshTunnelAuthMethod::privateKey;
    SshTunnelConfig unreadableKey = keyWithoutPath;
    // The path does not exist, so reading the key fails and the reason given by the system is
    // added in brackets.
    unreadableKey.privateKeyPath = QStringLiteral("/nonexistent/id_ed25519");
    const struct {
        SshTunnelConfig config;
        int targetPort;
        QString shown;
    } cases[] = {
        {tunnelConfig(" ", 22, ""), 5432, "Geben Sie den Host des SSH-Tunnels ein."},
        {tunnelConfig("b", 65536, "u"), 5432, "65536 ist kein gültiger Port für den SSH-Tunnel."},
        {tunnelConfig("b", 22, "u"), 0,
         "Geben Sie den Datenbankhost und einen gültigen Port ein, die über den SSH-Tunnel erreicht werden sollen."},
        {keyWithoutPath, 5432, "Wählen Sie die private Schlüsseldatei für den SSH-Tunnel."},
        // The system's own words follow the sentence.
        {unreadableKey, 5432, "/nonexistent/id_ed25519 konnte nicht gelesen werden. ("},
    };
    for (const auto &c : cases) {
        MemoryPreferenceStore preferences;
        KnownHostsService knownHosts(preferences);
        SshTunnel tunnel(c.config, QStringLiteral("db"), c.targetPort, knownHosts);
        const QString shown = shownFailure([&] { runTask(tunnel.open()); });
        // An expected text that ends in an opening bracket is compared only as a beginning, since
        // the wording of the system's reason differs between platforms. The other texts must match
        // in full.
        EXPECT_TRUE(shown == c.shown || (c.shown.endsWith(QLatin1Char('(')) && shown.startsWith(c.shown))) << shown.toStdString();
    }
}

// The tunnel is built but open is not called, so both host and port must throw instead of
// returning a made-up address.
TEST(SshTunnelConfig, EndPointOnlyWhileOpen)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts(preferences);
    SshTunnel tunnel(tunnelConfig("b", 22, "u"), QStringLiteral("db"), 5432, knownHosts);
    try {
        (void)tunnel.host();
        // FAIL records the failure and returns from the test. It throws nothing, so the catch
        // below does not swallow it.
        FAIL() << "a closed tunnel has no end point";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ssh tunnel is not open"));
    }
    EXPECT_THROW(tunnel.port(), StateError);
}

} // namespace
