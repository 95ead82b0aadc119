/*
 * Forwards what the grant actions ask for to two objects it holds by reference: the host list
 * notifier for reading and refreshing hosts, and the access service for passwords and account
 * work. It adds no state, checks or error handling of its own, so an exception from either one
 * goes through the awaiting caller. Both objects must outlive this backend and its running tasks.
 */
#include "features/remote_desktop_grants/remote_desktop_grant_backend.h"

#include "features/remote_accounts/remote_desktop_access_service.h"
#include "features/remote_desktop/remote_desktop_notifiers.h"

// Gives the notifier's present state without a fetch; to get fresh hosts, await fetchHosts() first
// and then call this.
QList<RemoteDesktopHost> RemoteDesktopAccessBackend::hosts() const
{
    return _hosts.state();
}

QCoro::Task<> RemoteDesktopAccessBackend::fetchHosts()
{
    co_await _hosts.fetch();
}

QCoro::Task<QString> RemoteDesktopAccessBackend::savedAdminPassword(RemoteDesktopHost host)
{
    const QString password = co_await _service.savedAdminPassword(std::move(host));
    co_return password;
}

// The request and the step callback are taken by value, so they live in the coroutine frame while
// it is suspended, then are moved on to the service.
QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessBackend::provision(RemoteDesktopProvisionRequest request,
                                                                                OnStep onStep)
{
    RemoteDesktopProvisionResult result = co_await _service.provision(std::move(request), std::move(onStep));
    co_return result;
}

QCoro::Task<> RemoteDesktopAccessBackend::shareExistingAccess(ExistingRemoteDesktopShareRequest request)
{
    co_await _service.shareExistingAccess(std::move(request));
}

QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessBackend::manage(RemoteDesktopLifecycleRequest request,
                                                                             QString action, OnStep onStep)
{
    RemoteDesktopProvisionResult result =
        co_await _service.manage(std::move(request), std::move(action), std::move(onStep));
    co_return result;
}

QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessBackend::verifyExistingAccess(RemoteDesktopHost host,
                                                                                           OnStep onStep)
{
    RemoteDesktopProvisionResult result = co_await _service.verifyExistingAccess(std::move(host), std::move(onStep));
    co_return result;
}
