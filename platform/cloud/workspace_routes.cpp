#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "record_routes.h"

// "/workspaces": the account's named tiled layouts, listed by their sort order.
void registerWorkspaceRoutes(CloudContext &context)
{
    RecordFamily family;
    family.path = QStringLiteral("/workspaces");
    family.resource = QStringLiteral("workspaces");
    family.tableName = inventory::kWorkspaces;
    family.check = [](qint64, const QJsonObject &body) {
        if (requiredText(body, QStringLiteral("name")).trimmed().size() > 200)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Workspace name is too long."));
        optionalInteger(body, QStringLiteral("sort_order"));
    };
    // A new workspace goes last unless the app names its place.
    family.present = [](qint64, QJsonObject workspace) {
        if (!workspace.value(QStringLiteral("sort_order")).isDouble())
            workspace.insert(QStringLiteral("sort_order"), workspace.value(QStringLiteral("id")));
        return workspace;
    };
    registerRecordRoutes(context, family);
}
