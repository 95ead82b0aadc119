#include "features/remote_desktop/remote_desktop_display.h"

#include "features/forwarding/device_network.h"
#include "core/stable_hash.h"

#include <QHash>

namespace {

// Project 7 gets section id -200007; the negative sign is what isProject() tests.
constexpr qint64 kProjectSectionBase = -200000;

// A blank hostname gives no endpoint, so hosts without an address are never matched to each other.
std::optional<QString> normalizedRdEndpoint(const QString &hostname)
{
    const QString endpoint = hostname.trimmed().toLower();
    return endpoint.isEmpty() ? std::nullopt : std::optional<QString>(endpoint);
}

// A transient SSH host standing for the remote desktop host in the monitor lookup.
Host lookupHost(const RemoteDesktopHost &host)
{
    Host lookup;
    // Negated so that remote desktop host 12 (here -12) can't be taken for SSH host 12.
    lookup.id = -host.id;
    lookup.label = host.label;
    lookup.hostname = host.hostname;
    lookup.color = host.color;
    return lookup;
}

} // namespace

RemoteDesktopDisplay RemoteDesktopDisplay::build(const QList<RemoteDesktopHost> &hosts,
                                                 const QList<RemoteDesktopGroup> &groups)
{
    RemoteDesktopDisplay display;
    QHash<QString, int> projectIndex;
    for (const RemoteDesktopHost &host : hosts) {
        if (!host.isShared)
            continue;
        // Project 7 named "Ops" gives "7:Ops"; a shared host with neither id nor name gives
        // "0:Shared".
        const QString key = QString::number(host.projectId.value_or(0)) + QLatin1Char(':')
                            + host.projectName.value_or(QStringLiteral("Shared"));
        auto found = projectIndex.constFind(key);
        if (found == projectIndex.constEnd()) {
            const QString name = host.projectName.value_or(QString());
            RemoteDesktopGroup section{host.projectId ? kProjectSectionBase - *host.projectId
                                                      : kProjectSectionBase - stableHash(key),
                                       name.isEmpty() ? QStringLiteral("Shared Remote Desktop") : name,
                                       QStringLiteral("#6366f1")};
            // The size before the append is the index of the section added next.
            found = projectIndex.insert(key, int(display.sections.size()));
            display.sections.append({section, {}});
        }
        display.sections[*found].hosts.append(host);
    }
    QHash<qint64, int> groupIndex;
    for (const RemoteDesktopGroup &group : groups) {
        // Indexes continue after the project sections: with two of those, the first group gets 2.
        groupIndex.insert(group.id, int(display.sections.size()));
        display.sections.append({group, {}});
    }
    for (const RemoteDesktopHost &host : hosts) {
        if (host.isShared)
            continue;
        const auto found = host.groupId ? groupIndex.constFind(*host.groupId) : groupIndex.constEnd();
        // A host whose group id isn't in the list lands here too, so it stays visible.
        if (found == groupIndex.constEnd())
            display.ungrouped.append(host);
        else
            display.sections[*found].hosts.append(host);
    }
    return display;
}

std::optional<Host> remote_desktop_display::matchedSshHost(const RemoteDesktopHost &host, const QList<Host> &hosts)
{
    const std::optional<QString> endpoint = normalizedRdEndpoint(host.hostname);
    if (!endpoint)
        return std::nullopt;
    for (const Host &candidate : hosts) {
        if (candidate.hostname.trimmed().toLower() != *endpoint)
            continue;
        // Team hosts also need terminal permission; a candidate that fails is passed over and the
        // search goes on.
        if ((!candidate.isTeamHost || candidate.allowsTerminal()) && candidate.connections().ssh.enabled)
            return candidate;
    }
    return std::nullopt;
}

RemoteDesktopStatus RemoteDesktopStatus::of(const RemoteDesktopHost &host, const QList<Host> &hosts,
                                            const QList<Machine> &machines, const MonitoringState &monitoring)
{
    RemoteDesktopStatus status;
    status.sshHost = remote_desktop_display::matchedSshHost(host, hosts);
    const Host lookup = lookupHost(host);
    status.monitor = monitoring.monitorForHostEndpoint(status.sshHost ? *status.sshHost : lookup);
    // A matched SSH host without a network still falls through to the monitor found for the remote
    // desktop host's own address.
    if (status.sshHost && status.sshHost->network) {
        status.network = status.sshHost->network;
    } else if (const std::optional<HostMonitor> found = monitoring.monitorForHostEndpoint(lookup);
               found && found->host) {
        status.network = found->host->network;
    }
    status.online = device_network::isOnline(lookup, machines);
    // This tests for a missing value, not for false: a known offline answer is kept and the SSH
    // host isn't asked.
    if (!status.online && status.sshHost)
        status.online = device_network::isOnline(*status.sshHost, machines);
    return status;
}
