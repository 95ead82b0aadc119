#pragma once

#include "inventory/host.h"
#include "inventory/host_monitor.h"
#include "features/forwarding/machine.h"
#include "session/user.h"

#include <QList>
#include <QString>
#include <optional>

// One group of the hosts panel: a project group of team hosts (negative id, made for
// display only) or one of the user's own groups.
struct DisplayGroup {
    HostGroup group;
    // Into the host list the display was built from, which outlives the display.
    QList<const Host *> hosts;

    bool isProject() const { return group.id < 0; }
};

// What the hosts panel shows, in its order: project groups (in the order their
// projects first occur), the own groups (in the group list's order, empty ones too),
// then the own hosts in no existing group. Nothing is sorted: the cloud's order stays.
struct HostsDisplay {
    QList<DisplayGroup> groups;
    QList<const Host *> ungrouped;

    static HostsDisplay build(const QList<Host> &hosts, const QList<HostGroup> &groups);
};

namespace host_display {
// "Linux", "macOS", "Windows", another system in upper case; none for an absent,
// empty or "unknown" system.
std::optional<QString> osLabel(const Host &host);
// The online flag of the first device that holds the host's address; none without one.
std::optional<bool> isOnline(const Host &host, const QList<Machine> &machines);
// Marked private, in 100.64.0.0/10, or the address of one of the account's devices.
bool isPrivateNetworkHost(const Host &host, const QList<Machine> &machines);
// Monitoring may start when no monitor is found for the host (by id or address), a user
// is signed in, the host allows the terminal, and the user is a company owner or admin,
// or is no company worker and the host is their own.
bool canStartMonitor(const Host &host, std::optional<HostMonitor> monitorFound, const std::optional<User> &user,
                     const std::optional<QString> &companyRole);
// Only the user who started the host's monitor (found by the host's id) may stop it.
bool canStopMonitor(const std::optional<HostMonitor> &monitorById, const std::optional<User> &user);
} // namespace host_display
