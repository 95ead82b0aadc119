#include "features/host_accounts/remote_host_user_service.h"

#include "core/errors.h"

namespace {

[[noreturn]] void notYet()
{
    throw StateError(QStringLiteral("Managed host accounts are not available in this build yet."));
}

} // namespace

RemoteHostUserService::RemoteHostUserService(RemoteHostUserDependencies dependencies) : _deps(std::move(dependencies)) {}

QCoro::Task<QJsonObject> RemoteHostUserService::createAccess(RemoteHostProvisionRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<QJsonObject> RemoteHostUserService::buildCreatePayload(RemoteHostProvisionRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostProvisionResult> RemoteHostUserService::provisionLinuxAccess(RemoteHostProvisionRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::rotateManagedKey(RemoteHostProvisionRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::enableAccess(RemoteHostLifecycleRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::disableAccess(RemoteHostLifecycleRequest)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::verifyAccess(RemoteHostLifecycleRequest, OnStep)
{
    notYet();
    co_return {};
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::revokeAccess(RemoteHostLifecycleRequest)
{
    notYet();
    co_return {};
}

QCoro::Task<> RemoteHostUserService::verifyExistingAccess(QJsonObject)
{
    notYet();
    co_return;
}

QCoro::Task<QJsonObject> RemoteHostUserService::shareExistingAccess(ExistingHostAccessShareRequest)
{
    notYet();
    co_return {};
}

QCoro::Task<std::optional<QString>> RemoteHostUserService::savedPasswordForHost(QJsonObject)
{
    notYet();
    co_return std::nullopt;
}
