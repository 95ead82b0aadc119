#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The checksums the cloud API gives for the agent's install scripts (GET "/monitor/agent").
struct MonitorAgentSums {
    QString version;
    QString shSha256;
    QString ps1Sha256;
};

// What an install needs to know; the token and password go only to standard input.
struct MonitorInstallTarget {
    std::optional<QString> remoteOs;
    // Where the host downloads the scripts from, and where the agent reports to.
    QString fileStoreUrl;
    QString backendUrl;
    qint64 hostId = 0;
    qint64 monitorId = 0;
    QString token;
    QString password;
    MonitorAgentSums sums;
};

// A command for the host and its standard input. The command text holds no secret.
struct MonitorHostCommand {
    QString command;
    QByteArray input;
};

// The remote commands that put the monitor agent on a host and take it off again. The host
// downloads the script into a private temporary folder, checks it against the API's
// checksum and runs only a match; the token reaches it on standard input and then in a 0600
// file. Where root is needed the sudo password follows on standard input, framed by
// SudoScript. The commands never name the agent's program plainly: the removal ends the
// agent by name, and a shell whose own command line held that name would end with it.
namespace monitor_install_commands {
enum class HostSystem { Posix, MacOs, Windows };

// The system an install is for; none when the host's system is not known yet.
std::optional<HostSystem> installSystem(const std::optional<QString> &remoteOs);
// Removal treats an unknown system as Linux.
HostSystem uninstallSystem(const std::optional<QString> &remoteOs);
// Throws StateError (MonitorAddressNotSecure) unless the address is https, or http to a
// loopback address.
void requireSecureAddress(const QString &url);
// Throws StateError (MonitorNeedsOs) for a host whose system is not known.
MonitorHostCommand install(const MonitorInstallTarget &target);
MonitorHostCommand uninstall(HostSystem system, const QString &password);
// The layouts the removal reported ("system", "user"), from its standard output.
QStringList removedLayouts(const QString &output);
} // namespace monitor_install_commands
