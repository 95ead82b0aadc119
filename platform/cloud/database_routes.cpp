/*
 * Wires two record families into the HTTP server: database groups, which use the ready folder
 * family, and profiles, which get their own hooks. check vets what a client sends, and present
 * adds the unsealed extras to what it gets back. The hooks hold their own copy of the groups
 * table, so they stay usable after this function returns; context is held by reference and must
 * outlive the routes.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "project_grants.h"
#include "record_routes.h"

// "/databases" and "/databases/groups": the account's database profiles, each the whole
// profile sealed on the device with only its group id beside it, and their groups.
void registerDatabaseRoutes(CloudContext &context)
{
    const RecordTable groups(context.db, inventory::kDatabaseGroups);

    registerRecordRoutes(context, folderFamily(QStringLiteral("/databases/groups"), QStringLiteral("databases"),
                                               inventory::kDatabaseGroups));

    RecordFamily profileFamily;
    profileFamily.path = QStringLiteral("/databases");
    profileFamily.resource = QStringLiteral("databases");
    profileFamily.tableName = inventory::kDatabases;
    profileFamily.check = [groups](qint64 userId, const QJsonObject &body) {
        // Refuses a field by name before any value is read, so a body with "host" gets a 400
        // naming "host".
        for (auto it = body.begin(); it != body.end(); ++it) {
            static const QStringList allowed{"encrypted_blob", "nonce", "encrypted_key", "group_id"};
            if (!allowed.contains(it.key()))
                throw HttpError(HttpStatus::BadRequest,
                                QStringLiteral("A database profile travels sealed; \"%1\" is not accepted.").arg(it.key()));
        }
        for (const char *key : {"encrypted_blob", "nonce", "encrypted_key"})
            requiredText(body, QLatin1String(key));
        requireOwned(groups, userId, body, QStringLiteral("group_id"));
    };
    profileFamily.present = [groups](qint64 userId, QJsonObject profile) {
        profile.insert(QStringLiteral("is_shared"), false);
        // Set first so that an ungrouped profile still carries group_name and group_color, as
        // null.
        for (const char *key : {"access_id", "project_id", "project_name", "access_role", "group_name", "group_color"})
            profile.insert(QLatin1String(key), QJsonValue::Null);
        profile.insert(QStringLiteral("access_permissions"), QJsonObject());
        const QJsonValue groupId = profile.value(QStringLiteral("group_id"));
        // A null or missing group_id is not a number, so no lookup is made; a group that is not
        // found also leaves the nulls.
        if (const auto group = groupId.isDouble() ? groups.get(userId, groupId.toInteger()) : std::nullopt) {
            profile.insert(QStringLiteral("group_name"), group->value(QStringLiteral("name")));
            profile.insert(QStringLiteral("group_color"), group->value(QStringLiteral("color")));
        }
        return profile;
    };
    dropOnVaultReset(context, inventory::kDatabases);
    profileFamily.shared = [&context](qint64 userId) { return project_grants::sharedDatabases(context, userId); };
    registerRecordRoutes(context, profileFamily);
}
