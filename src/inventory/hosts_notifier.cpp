/*
 * Binds the shared record list to the "/hosts" path.
 */
#include "inventory/hosts_notifier.h"

HostsNotifier::HostsNotifier(ApiService &api, QObject *parent)
    : RecordListNotifier<Host>(api, QStringLiteral("/hosts"), QStringLiteral("host"), parent)
{
}
