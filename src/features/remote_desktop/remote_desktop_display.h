#pragma once

#include "inventory/host.h"
#include "features/monitoring/host_monitor.h"
#include "features/forwarding/machine.h"
#include "features/monitoring/monitoring_notifier.h"
#include "features/remote_desktop/remote_desktop_host.h"

#include <QList>
#include <optional>

// One section of the remote desktop panel: a project section of shared hosts (negative
// id, made for display only) or one of the user's own groups.
struct RemoteDesktopSection {
    RemoteDesktopGroup group;
    QList<RemoteDesktopHost> hosts;

    bool isProject() const { return group.id < 0; }
};

// The panel's sections in its order: project sections (in the order their keys first
// occur), the own groups (list order, empty ones too), then the own hosts in no listed
// group. Shared hosts never join own groups.
struct RemoteDesktopDisplay {
    QList<RemoteDesktopSection> sections;
    QList<RemoteDesktopHost> ungrouped;

    static RemoteDesktopDisplay build(const QList<RemoteDesktopHost> &hosts, const QList<RemoteDesktopGroup> &groups);
};

// What the panel shows about a host's machine: the SSH host of the same address, its
// monitor, network and online flag.
struct RemoteDesktopStatus {
    std::optional<Host> sshHost;
    std::optional<HostMonitor> monitor;
    std::optional<QString> network;
    std::optional<bool> online;

    static RemoteDesktopStatus of(const RemoteDesktopHost &host, const QList<Host> &hosts,
                                  const QList<Machine> &machines, const MonitoringState &monitoring);
};

namespace remote_desktop_display {
// The first SSH host of the same hostname (trimmed, any case) that the user may open a
// terminal on and whose SSH connection is enabled.
std::optional<Host> matchedSshHost(const RemoteDesktopHost &host, const QList<Host> &hosts);
} // namespace remote_desktop_display
