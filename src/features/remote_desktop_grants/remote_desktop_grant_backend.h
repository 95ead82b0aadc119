#pragma once

#include "features/remote_accounts/remote_desktop_access_records.h"
#include "remote_exec/remote_step_log.h"

#include <QList>
#include <qcoro/qcorotask.h>

class RemoteDesktopAccessService;
template <typename T>
class RecordListNotifier;

// What the remote desktop grant actions use of the remote desktop side: the
// owner's host list and the managed account service. Tests give a fake.
class RemoteDesktopGrantBackend {
public:
    using OnStep = RemoteStepLog::OnStep;
    virtual ~RemoteDesktopGrantBackend() = default;

    virtual QList<RemoteDesktopHost> hosts() const = 0;
    // Reads the host list again from the cloud; a failure reaches the caller.
    virtual QCoro::Task<> fetchHosts() = 0;
    virtual QCoro::Task<QString> savedAdminPassword(RemoteDesktopHost host) = 0;
    virtual QCoro::Task<RemoteDesktopProvisionResult> provision(RemoteDesktopProvisionRequest request,
                                                                OnStep onStep) = 0;
    virtual QCoro::Task<> shareExistingAccess(ExistingRemoteDesktopShareRequest request) = 0;
    virtual QCoro::Task<RemoteDesktopProvisionResult> manage(RemoteDesktopLifecycleRequest request, QString action,
                                                             OnStep onStep) = 0;
    virtual QCoro::Task<RemoteDesktopProvisionResult> verifyExistingAccess(RemoteDesktopHost host, OnStep onStep) = 0;
};

// The backend on the real service and the account's host list.
class RemoteDesktopAccessBackend : public RemoteDesktopGrantBackend {
public:
    RemoteDesktopAccessBackend(RemoteDesktopAccessService &service, RecordListNotifier<RemoteDesktopHost> &hosts)
        : _service(service), _hosts(hosts)
    {}

    QList<RemoteDesktopHost> hosts() const override;
    QCoro::Task<> fetchHosts() override;
    QCoro::Task<QString> savedAdminPassword(RemoteDesktopHost host) override;
    QCoro::Task<RemoteDesktopProvisionResult> provision(RemoteDesktopProvisionRequest request, OnStep onStep) override;
    QCoro::Task<> shareExistingAccess(ExistingRemoteDesktopShareRequest request) override;
    QCoro::Task<RemoteDesktopProvisionResult> manage(RemoteDesktopLifecycleRequest request, QString action,
                                                     OnStep onStep) override;
    QCoro::Task<RemoteDesktopProvisionResult> verifyExistingAccess(RemoteDesktopHost host, OnStep onStep) override;

private:
    RemoteDesktopAccessService &_service;
    RecordListNotifier<RemoteDesktopHost> &_hosts;
};
