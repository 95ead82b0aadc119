#pragma once

#include "host_keys/host_key_trust.h"
#include "inventory/host.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

// Puts the monitor agent on a host and takes it off again (MonitorInstallService over SSH).
// askHostKey is asked about a key the store does not trust yet; without it such a key is
// refused, since a password may follow.
class MonitorAgentInstaller {
public:
    virtual ~MonitorAgentInstaller() = default;
    virtual QCoro::Task<> installAndStart(Host host, qint64 monitorId, QString token, HostKeyPrompter askHostKey) = 0;
    // The layouts it removed ("system", "user"), none when the host had no agent.
    virtual QCoro::Task<QStringList> uninstall(qint64 hostId, HostKeyPrompter askHostKey) = 0;
};
