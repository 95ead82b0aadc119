/*
 * Registers database grants as one access kind of the member access page, with its add entry, card
 * builder and action handler. A button press reaches the act handler as an action name, which
 * starts databaseAction as a page task, and that forwards to the matching function of
 * database_grant_actions. The add and act handlers share one backend, built here over a single
 * DatabaseAccessService, so the services passed in by reference must outlive the returned feature.
 */
#include "features/database_grants/database_grants_feature.h"

#include "features/database_grants/database_grant_actions.h"
#include "features/database_grants/database_grant_backend.h"
#include "features/database_grants/database_grant_card.h"
#include "features/database_services/access/database_access_service.h"
#include "core/task_scope.h"
#include "features/projects/grant_cards.h"
#include "l10n/localization_scope.h"

#include <memory>

namespace {

const QString kDatabasesList = QStringLiteral("databases");

// Action and grant are taken by value because the coroutine can still be running after the handler
// that started it has returned, so its frame must own them. A name outside the six handled here
// ends the task without doing anything.
QCoro::Task<> databaseAction(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QString action,
                             QJsonObject grant)
{
    if (action == QLatin1String("verify"))
        co_await database_grant_actions::verify(page, api, backend, grant);
    else if (action == QLatin1String("enable") || action == QLatin1String("disable"))
        co_await database_grant_actions::changeStatus(page, api, backend, grant, action);
    else if (action == QLatin1String("edit"))
        co_await database_grant_actions::edit(page, api, backend, grant);
    else if (action == QLatin1String("revoke"))
        co_await database_grant_actions::revoke(page, api, backend, grant);
    else if (action == QLatin1String("audit"))
        co_await database_grant_actions::showAudit(page, api, grant);
}

} // namespace

Feature databaseGrantsFeature(DatabaseGrantsDependencies d)
{
    auto service =
        std::make_shared<DatabaseAccessService>(d.vault, d.api, DatabaseAccessService::runtimeOpener(d.knownHosts));
    // The backend is built on *service, so the deleter's capture keeps the service alive until the
    // last holder of the backend lets go and the backend has been deleted.
    std::shared_ptr<DatabaseGrantBackend> backend(new DatabaseAccessBackend(*service, d.profiles),
                                                  [service](DatabaseGrantBackend *owned) { delete owned; });
    ApiService *api = &d.api;
    FeatureAccessKind kind;
    kind.list = kDatabasesList;
    kind.order = 20;
    kind.adds = {{QStringLiteral("database"), LineIcon::Database, [] { return l10n().addDatabase(); },
                  [] { return l10n().provisionManagedDatabaseAccess(); }, 30,
                  [backend](MemberAccessPage &page) {
                      page.tasks().start(database_grant_actions::add(page, *backend), QStringLiteral("projects"),
                                         QStringLiteral("projects.addDatabaseAccess"));
                  }}};
    kind.card = [](MemberAccessPage &page, const QJsonObject &grant) {
        return databaseGrantCard(grant, grantBusyAction(page, kDatabasesList, grant));
    };
    kind.act = [api, backend](MemberAccessPage &page, const QJsonObject &grant, const QString &action) {
        page.tasks().start(databaseAction(page, *api, *backend, action, grant), QStringLiteral("projects"),
                           QStringLiteral("projects.databaseAccess.") + action);
    };
    Feature feature;
    feature.accessKinds = {kind};
    return feature;
}
