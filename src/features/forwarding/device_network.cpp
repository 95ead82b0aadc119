/*
 * Matches a host's address against the account's devices, and for the private-network test tries
 * cheaper checks on the host itself first.
 */
#include "features/forwarding/device_network.h"

#include <QStringList>

namespace device_network {

std::optional<bool> isOnline(const Host &host, const QList<Machine> &machines)
{
    for (const Machine &machine : machines)
        if (machine.ipAddresses.contains(host.hostname))
            return machine.online;
    return std::nullopt;
}

bool isPrivateNetworkHost(const Host &host, const QList<Machine> &machines)
{
    if (host.isPrivate())
        return true;
    const QString address = host.hostname.trimmed();
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() == 4 && parts.at(0) == QLatin1String("100")) {
        bool number = false;
        const int second = parts.at(1).toInt(&number);
        if (number && second >= 64 && second <= 127)
            return true;
    }
    for (const Machine &machine : machines)
        if (machine.ipAddresses.contains(address))
            return true;
    return false;
}

} // namespace device_network
