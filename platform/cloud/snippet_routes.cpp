/*
 * Describes snippets as a record family and leaves their storage and paths to
 * registerRecordRoutes. Only field types are checked here; `shared` and `removing` stay unset, as
 * snippets list nothing from other accounts and take no other records with them.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "record_routes.h"

// "/snippets": the account's commands; command and description arrive sealed.
void registerSnippetRoutes(CloudContext &context)
{
    RecordFamily family;
    family.path = QStringLiteral("/snippets");
    family.resource = QStringLiteral("snippets");
    family.tableName = inventory::kSnippets;
    family.cloudKeys = {QStringLiteral("is_team_snippet"), QStringLiteral("project_name"),
                        QStringLiteral("host_ids"), QStringLiteral("hosts"), QStringLiteral("decrypt_error")};
    family.check = [](qint64, const QJsonObject &body) {
        for (const char *key : {"name", "command", "description", "encrypted_blob", "nonce", "encrypted_snippet_key",
                                "os"})
            optionalText(body, QLatin1String(key));
    };
    family.present = [](qint64, QJsonObject snippet) {
        // Works together with cloudKeys: whatever the app sends under this name is dropped, and
        // each read says false.
        snippet.insert(QStringLiteral("is_team_snippet"), false);
        return snippet;
    };
    dropOnVaultReset(context, inventory::kSnippets);
    registerRecordRoutes(context, family);
}
