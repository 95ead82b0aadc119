/*
 * Decides from the passed values alone whether a monitor may be started or stopped.
 */
#include "features/monitoring/monitor_rights.h"

namespace monitor_rights {

bool canStartMonitor(const Host &host, std::optional<HostMonitor> monitorFound, const std::optional<User> &user,
                     const std::optional<QString> &companyRole)
{
    if (monitorFound || !user || !host.allowsTerminal())
        return false;
    // A missing role compares unequal to both names, so a company worker whose role is unknown is
    // refused.
    if (user->isCompanyWorker())
        return companyRole == QLatin1String("owner") || companyRole == QLatin1String("admin");
    return !host.isTeamHost;
}

bool canStopMonitor(const std::optional<HostMonitor> &monitorById, const std::optional<User> &user)
{
    return monitorById && user && monitorById->startedByUserId == user->id;
}

} // namespace monitor_rights
