#pragma once

#include "inventory/host.h"
#include "features/monitoring/host_monitor.h"
#include "session/user.h"

#include <QString>
#include <optional>

// Who may start or stop a host's monitor.
namespace monitor_rights {
// Monitoring may start when no monitor is found for the host (by id or address), a user
// is signed in, the host allows the terminal, and the user is a company owner or admin,
// or is no company worker and the host is their own.
bool canStartMonitor(const Host &host, std::optional<HostMonitor> monitorFound, const std::optional<User> &user,
                     const std::optional<QString> &companyRole);
// Only the user who started the host's monitor (found by the host's id) may stop it.
bool canStopMonitor(const std::optional<HostMonitor> &monitorById, const std::optional<User> &user);
} // namespace monitor_rights
