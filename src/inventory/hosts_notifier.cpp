#include "providers/hosts_provider.h"

HostsNotifier::HostsNotifier(ApiService &api, QObject *parent)
    : RecordListNotifier<Host>(api, QStringLiteral("/hosts"), QStringLiteral("host"), parent)
{
}
