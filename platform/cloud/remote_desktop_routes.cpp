/*
 * Describes remote desktop groups and hosts as two record families and leaves the serving of their
 * paths to registerRecordRoutes. Both share the resource "remoteDesktop", so a change to either
 * reaches other devices under one name. Hosts point at groups through "group_id", which is checked
 * against the groups table on each write.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "project_grants.h"
#include "record_routes.h"

// "/remote-desktop/hosts" and "/remote-desktop/groups": RDP and VNC machines of the
// account, credentials sealed as sent.
void registerRemoteDesktopRoutes(CloudContext &context)
{
    // The check below runs on requests, long after this function has returned, so it captures its
    // own copy of this table object.
    const RecordTable groups(context.db, inventory::kRemoteDesktopGroups);

    registerRecordRoutes(context, folderFamily(QStringLiteral("/remote-desktop/groups"), QStringLiteral("remoteDesktop"),
                                               inventory::kRemoteDesktopGroups));

    RecordFamily hostFamily;
    hostFamily.path = QStringLiteral("/remote-desktop/hosts");
    hostFamily.resource = QStringLiteral("remoteDesktop");
    hostFamily.tableName = inventory::kRemoteDesktopHosts;
    hostFamily.cloudKeys = {QStringLiteral("is_shared"), QStringLiteral("project_id"), QStringLiteral("project_name"),
                            QStringLiteral("group")};
    hostFamily.check = [groups](qint64 userId, const QJsonObject &body) {
        for (const char *key : {"label", "protocol", "hostname", "username", "domain", "security", "color",
                                "encrypted_blob", "nonce", "encrypted_host_key"})
            optionalText(body, QLatin1String(key));
        // Called only for its refusal of a non-integer; the value itself stays in the body.
        optionalInteger(body, QStringLiteral("port"));
        requireOwned(groups, userId, body, QStringLiteral("group_id"));
    };
    hostFamily.present = [](qint64, QJsonObject host) {
        host.insert(QStringLiteral("is_shared"), false);
        // The app can rely on "permissions" being an object: one that was sent is kept, anything
        // else reads as {}.
        if (!host.value(QStringLiteral("permissions")).isObject())
            host.insert(QStringLiteral("permissions"), QJsonObject());
        return host;
    };
    // These are the sealed fields named in the check above. A sealed field added there belongs
    // here too, or it would outlast a vault reset.
    forgetSealedOnVaultReset(context, inventory::kRemoteDesktopHosts,
                             {QStringLiteral("encrypted_blob"), QStringLiteral("nonce"), QStringLiteral("encrypted_host_key")});
    hostFamily.shared = [&context](qint64 userId) { return project_grants::sharedRemoteDesktops(context, userId); };
    registerRecordRoutes(context, hostFamily);
}
