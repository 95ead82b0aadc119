/*
 * Wires remote desktop grants into the member access page as one access kind with two add entries,
 * a card builder and an action handler. The page's calls arrive in the lambdas below, which start
 * coroutines on the page's task scope; those work through the shared backend. The lambdas own the
 * backend and through it the service, while the API and the other dependencies are borrowed and
 * must outlive the feature.
 */
#include "features/remote_desktop_grants/remote_desktop_grants_feature.h"

#include "core/task_scope.h"
#include "features/projects/grant_cards.h"
#include "features/remote_accounts/remote_desktop_access_service.h"
#include "features/remote_desktop_grants/remote_desktop_grant_actions.h"
#include "features/remote_desktop_grants/remote_desktop_grant_backend.h"
#include "features/remote_desktop_grants/remote_desktop_grant_card.h"
#include "l10n/localization_scope.h"

#include <memory>

namespace {

// Serves both as the kind's list name and as the key for looking up a grant's busy action, so the
// two cannot drift apart.
const QString kRemoteDesktopList = QStringLiteral("remote-desktop");

// Takes the action and grant by value because the caller's references may end while the task is
// suspended. An unknown action finishes without doing anything.
QCoro::Task<> remoteDesktopAction(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend,
                                  QString action, QJsonObject grant)
{
    if (action == QLatin1String("verify"))
        co_await remote_desktop_grant_actions::verify(page, api, backend, grant);
    else if (action == QLatin1String("enable") || action == QLatin1String("disable"))
        co_await remote_desktop_grant_actions::changeStatus(page, api, backend, grant, action);
    else if (action == QLatin1String("edit"))
        co_await remote_desktop_grant_actions::edit(page, api, backend, grant);
    else if (action == QLatin1String("revoke"))
        co_await remote_desktop_grant_actions::revoke(page, api, backend, grant);
    else if (action == QLatin1String("audit"))
        co_await remote_desktop_grant_actions::showAudit(page, api, grant);
}

} // namespace

Feature remoteDesktopGrantsFeature(RemoteDesktopGrantsDependencies d)
{
    auto service = std::make_shared<RemoteDesktopAccessService>(d.vault, d.api, d.knownHosts, d.pins);
    // The backend holds only a reference to the service. Capturing the service pointer in the
    // deleter keeps it alive until the backend has been deleted.
    std::shared_ptr<RemoteDesktopGrantBackend> backend(new RemoteDesktopAccessBackend(*service, d.hosts),
                                                       [service](RemoteDesktopGrantBackend *owned) { delete owned; });
    // The parameter `d` is gone once this function returns, so the lambdas copy a pointer to the
    // API object instead of capturing `d`.
    ApiService *api = &d.api;
    // Makes one click handler per protocol; each holds its own copy of the protocol and a share of
    // the backend.
    const auto adder = [backend](const QString &protocol) {
        return [backend, protocol](MemberAccessPage &page) {
            page.tasks().start(remote_desktop_grant_actions::add(page, *backend, protocol),
                               QStringLiteral("projects"), QStringLiteral("projects.addRemoteDesktopAccess"));
        };
    };
    FeatureAccessKind kind;
    kind.list = kRemoteDesktopList;
    kind.order = 10;
    kind.adds = {{QStringLiteral("rdp"), LineIcon::Monitor, [] { return l10n().addRdp(); },
                  [] { return l10n().provisionManagedRdpAccess(); }, 10, adder(QStringLiteral("rdp"))},
                 {QStringLiteral("vnc"), LineIcon::Monitor, [] { return l10n().addVnc(); },
                  [] { return l10n().provisionManagedVncAccess(); }, 20, adder(QStringLiteral("vnc"))}};
    kind.card = [](MemberAccessPage &page, const QJsonObject &grant) {
        return remoteDesktopGrantCard(grant, grantBusyAction(page, kRemoteDesktopList, grant));
    };
    // The coroutine gets the backend by reference, so it is this handler's captured share that
    // keeps it alive.
    kind.act = [api, backend](MemberAccessPage &page, const QJsonObject &grant, const QString &action) {
        page.tasks().start(remoteDesktopAction(page, *api, *backend, action, grant), QStringLiteral("projects"),
                           QStringLiteral("projects.remoteDesktopAccess.") + action);
    };
    Feature feature;
    feature.accessKinds = {kind};
    return feature;
}
