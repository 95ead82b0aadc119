#pragma once

#include "inventory/host.h"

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
} // namespace host_display
