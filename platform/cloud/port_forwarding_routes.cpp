/*
 * Describes the port forwarding records to the shared record routes: path, table, cloud-set keys,
 * a check for incoming bodies and a step that completes outgoing ones. Both callbacks look up the
 * rule's host among the same user's records. The family is filled in before it is registered.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "record_routes.h"

// "/port-forwarding": the account's forwarding rules; each rule's target arrives sealed.
// The cloud adds its host's label and address.
void registerPortForwardingRoutes(CloudContext &context)
{
    const RecordTable hosts(context.db, inventory::kHosts);
    RecordFamily family;
    family.path = QStringLiteral("/port-forwarding");
    family.resource = QStringLiteral("portForwarding");
    family.tableName = inventory::kPortForwarding;
    family.cloudKeys = {QStringLiteral("host_label"), QStringLiteral("host_hostname"), QStringLiteral("decrypt_error"),
                        QStringLiteral("active"), QStringLiteral("remote_host"), QStringLiteral("remote_port"),
                        QStringLiteral("bind_address")};
    // Both callbacks hold their own copy of hosts, as they run after this function has returned.
    family.check = [hosts](qint64 userId, const QJsonObject &body) {
        for (const char *key : {"label", "type", "encrypted_blob", "nonce", "encrypted_port_forward_key"})
            optionalText(body, QLatin1String(key));
        optionalInteger(body, QStringLiteral("local_port"));
        const auto hostId = optionalInteger(body, QStringLiteral("host_id"));
        // A missing host_id and one that is not in this user's hosts get the same answer.
        if (!hostId || !hosts.get(userId, *hostId))
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"host_id\" names no host of this account."));
    };
    family.present = [hosts](qint64 userId, QJsonObject rule) {
        // The host is read anew for each rule shown, so a renamed host appears under its new
        // label. If the host is gone, the rule is returned without these two additions.
        if (const auto host = hosts.get(userId, rule.value(QStringLiteral("host_id")).toInteger())) {
            rule.insert(QStringLiteral("host_label"), host->value(QStringLiteral("label")));
            rule.insert(QStringLiteral("host_hostname"), host->value(QStringLiteral("hostname")));
        }
        return rule;
    };
    dropOnVaultReset(context, inventory::kPortForwarding);
    registerRecordRoutes(context, family);
}
