#pragma once

#include "features/forwarding/machine.h"
#include "inventory/host.h"

#include <QList>
#include <optional>

// A host as the account's private network sees it.
namespace device_network {
// The online flag of the first device that holds the host's address; none without one.
std::optional<bool> isOnline(const Host &host, const QList<Machine> &machines);
// Marked private, in 100.64.0.0/10, or the address of one of the account's devices.
bool isPrivateNetworkHost(const Host &host, const QList<Machine> &machines);
} // namespace device_network
