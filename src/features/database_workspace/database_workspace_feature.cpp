/*
 * Describes the database view to the rest of the app: its panel, its header menu and the actions
 * behind that menu. Nothing is built here beyond the description; the panel and dialogs are
 * created when the stored functions are called. Those functions hold copies of the dependencies,
 * whose members are references, so the services must outlive the returned feature.
 */
#include "features/database_workspace/database_workspace_feature.h"

#include "features/database_workspace/panel/database_panel.h"
#include "features/database_workspace/panel/database_profile_dialog.h"
#include "inventory_ui/group_dialog.h"
#include "features/database_services/profiles/database_lists.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "l10n/localization_scope.h"
#include "settings/navigation.h"

Feature databaseWorkspaceFeature(DatabaseWorkspaceDependencies dependencies)
{
    // Evaluated at each call, so a change of user or company access counts the next time it is
    // asked.
    const auto rights = [dependencies] {
        return canManageAccountResources(dependencies.auth.state().user, dependencies.lists.companyAccess().state());
    };
    Feature feature;
    // Labels are functions rather than strings so that they follow the language in force when they
    // are called.
    feature.views = {{.id = views::kDatabase,
                      .icon = LineIcon::Database,
                      .label = [] { return l10n().database(); },
                      .addLabel = [] { return std::optional<QString>(l10n().addDatabase()); },
                      .makePanel = [dependencies](FeatureContext) -> QWidget * { return new DatabasePanel(dependencies); },
                      .headerActions = {.addMenu = {{LineIcon::Folder, [] { return l10n().addGroup(); },
                                                     [] { return l10n().createDatabaseGroupDescription(); },
                                                     QStringLiteral("databaseGroup"), rights},
                                                    {LineIcon::Database, [] { return l10n().addDatabase(); },
                                                     [] { return l10n().addDatabaseConnectionDescription(); },
                                                     QStringLiteral("database"), rights}},
                                        .layoutToggle = true}}};
    // The keys repeat the ids given in the add menu above; change both together.
    feature.addActions = {
        {QStringLiteral("database"),
         [dependencies](FeatureContext context) {
             auto *dialog = new DatabaseProfileDialog(dependencies, std::nullopt, context.frame);
             // open() returns at once, so the dialog has to delete itself when it closes.
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
         }},
        {QStringLiteral("databaseGroup"),
         [dependencies](FeatureContext context) {
             // The coroutine lambda captures nothing and takes what it needs as parameters, which
             // are copied into the coroutine's frame. Captures would live in the temporary lambda,
             // which is gone once the first suspension returns here.
             context.tasks.start(
                 [](QWidget *parent, DatabaseWorkspaceDependencies d) -> QCoro::Task<> {
                     co_await GroupDialog::ask(parent, d.databases.databaseGroups(), d.settings,
                                               std::optional<DatabaseGroup>(), QStringLiteral("database"));
                 }(context.frame, dependencies),
                 QStringLiteral("database"), QStringLiteral("database.groupDialog"));
         }},
    };
    return feature;
}
