/*
 * Describes the account's SSH keys as a RecordFamily, with its path, table, body check and output
 * step, and hands that to the shared record routes.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "record_routes.h"

// "/keys": the account's SSH keys; the private part arrives sealed and is stored as sent.
void registerKeyRoutes(CloudContext &context)
{
    RecordFamily family;
    family.path = QStringLiteral("/keys");
    family.resource = QStringLiteral("keys");
    family.tableName = inventory::kKeys;
    family.cloudKeys = {QStringLiteral("is_team_key"), QStringLiteral("project_name")};
    family.check = [](qint64, const QJsonObject &body) {
        for (const char *key : {"name", "public_key", "private_key", "passphrase", "encrypted_blob", "nonce",
                                "encrypted_key"})
            optionalText(body, QLatin1String(key));
    };
    // The insert replaces a value already under this name, so a key presented here has is_team_key
    // false whatever its record held.
    family.present = [](qint64, QJsonObject key) {
        key.insert(QStringLiteral("is_team_key"), false);
        return key;
    };
    dropOnVaultReset(context, inventory::kKeys);
    registerRecordRoutes(context, family);
}
