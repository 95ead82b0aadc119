/*
 * Wires host groups and hosts into the shared record routes through hooks: check vets a body,
 * present fills in what the cloud states about a host, and removing clears what refers to a
 * deleted row. check tests the types and references it knows and lets other keys pass. The hooks
 * hold copies of the tables but a reference to context, which must outlive the routes.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "project_grants.h"
#include "record_routes.h"

namespace {

// What an own host may do; the cloud always states every right.
const QStringList kRights{"allow_terminal",       "allow_sftp",           "allow_port_forwarding",
                          "allow_port_forward_local", "allow_port_forward_remote", "allow_port_forward_dynamic",
                          "allow_snippets",       "allow_file_upload",    "allow_file_download",
                          "allow_clipboard_paste"};

// Names every key that present sets below, plus some it does not set, such as team_id. A right
// added to kRights joins this list and each presented host together; any other new key in present
// has to be added here by hand.
QStringList cloudKeysOfHosts()
{
    QStringList keys = kRights;
    keys << QStringLiteral("is_team_host") << QStringLiteral("team_id") << QStringLiteral("project_name")
         << QStringLiteral("team_host_access_id") << QStringLiteral("access_role") << QStringLiteral("group_name")
         << QStringLiteral("group_color") << QStringLiteral("key_name") << QStringLiteral("network")
         << QStringLiteral("command_policy_enabled") << QStringLiteral("blocked_command_keys")
         << QStringLiteral("blocked_command_keys_json") << QStringLiteral("custom_blocked_commands")
         << QStringLiteral("custom_blocked_commands_json");
    return keys;
}

// The returned text is dropped; the calls matter only for the exception optionalText throws on a
// bad value.
void requireTexts(const QJsonObject &body, const QStringList &keys)
{
    for (const QString &key : keys)
        optionalText(body, key);
}

} // namespace

// "/hosts" and "/hosts/groups": the account's servers and their folders. Sealed
// credentials are stored as sent; a host's rules and sessions go with it.
void registerHostRoutes(CloudContext &context)
{
    const RecordTable groups(context.db, inventory::kHostGroups);
    const RecordTable keys(context.db, inventory::kKeys);
    RecordTable hosts(context.db, inventory::kHosts);
    RecordTable rules(context.db, inventory::kPortForwarding);

    RecordFamily groupFamily =
        folderFamily(QStringLiteral("/hosts/groups"), QStringLiteral("hosts"), inventory::kHostGroups);
    // Hosts of a deleted group become ungrouped.
    groupFamily.removing = [hosts](qint64 userId, qint64 id) mutable {
        for (QJsonObject host : hosts.list(userId)) {
            // A null or missing group_id reads as -1 and matches no group. When group 4 is
            // deleted, a host with group_id 4 goes on to be updated and an ungrouped one is
            // skipped.
            if (host.value(QStringLiteral("group_id")).toDouble(-1) != static_cast<double>(id))
                continue;
            const qint64 hostId = host.value(QStringLiteral("id")).toInteger();
            host.insert(QStringLiteral("group_id"), QJsonValue::Null);
            hosts.replace(userId, hostId, host);
        }
    };
    registerRecordRoutes(context, groupFamily);

    RecordFamily hostFamily;
    hostFamily.path = QStringLiteral("/hosts");
    hostFamily.resource = QStringLiteral("hosts");
    hostFamily.tableName = inventory::kHosts;
    hostFamily.cloudKeys = cloudKeysOfHosts();
    hostFamily.check = [groups, keys](qint64 userId, const QJsonObject &body) {
        requireTexts(body, {QStringLiteral("label"), QStringLiteral("hostname"), QStringLiteral("username"),
                            QStringLiteral("auth_type"), QStringLiteral("encrypted_blob"), QStringLiteral("nonce"),
                            QStringLiteral("encrypted_host_key"), QStringLiteral("color")});
        optionalInteger(body, QStringLiteral("port"));
        // Both references are checked against the same user, so a host cannot point to a group or
        // key of another account.
        requireOwned(groups, userId, body, QStringLiteral("group_id"));
        requireOwned(keys, userId, body, QStringLiteral("key_id"));
        const QJsonValue connections = body.value(QStringLiteral("connections"));
        if (!connections.isUndefined() && !connections.isNull() && !connections.isObject())
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"connections\" must be an object."));
    };
    hostFamily.present = [groups, keys](qint64 userId, QJsonObject host) {
        // insert overwrites a value of the same name, so whatever the stored record says under
        // these keys, the reply states the cloud's own.
        host.insert(QStringLiteral("is_team_host"), false);
        for (const QString &right : kRights)
            host.insert(right, true);
        host.insert(QStringLiteral("command_policy_enabled"), false);
        host.insert(QStringLiteral("blocked_command_keys"), QJsonArray());
        host.insert(QStringLiteral("custom_blocked_commands"), QJsonArray());
        const auto groupId = host.value(QStringLiteral("group_id"));
        // Ungrouped or with its group not found, the host gets no group_name or group_color here;
        // the key name below follows the same rule.
        if (const auto group = groupId.isDouble() ? groups.get(userId, groupId.toInteger()) : std::nullopt) {
            host.insert(QStringLiteral("group_name"), group->value(QStringLiteral("name")));
            host.insert(QStringLiteral("group_color"), group->value(QStringLiteral("color")));
        }
        const auto keyId = host.value(QStringLiteral("key_id"));
        if (const auto key = keyId.isDouble() ? keys.get(userId, keyId.toInteger()) : std::nullopt)
            host.insert(QStringLiteral("key_name"), key->value(QStringLiteral("name")));
        return host;
    };
    // Rules hold their host's id as a JSON field, so they are found by going through the user's
    // list; terminal sessions have a host_id column and go in one statement.
    hostFamily.removing = [rules, &context](qint64 userId, qint64 id) mutable {
        for (const QJsonObject &rule : rules.list(userId)) {
            // A rule without a host_id reads as -1 and is kept.
            if (rule.value(QStringLiteral("host_id")).toInteger(-1) == id)
                rules.remove(userId, rule.value(QStringLiteral("id")).toInteger());
        }
        context.db.run(QStringLiteral("DELETE FROM terminal_sessions WHERE user_id = ? AND host_id = ?"), {userId, id});
    };
    // Names the sealed fields only; label, hostname and username are not among them.
    forgetSealedOnVaultReset(context, inventory::kHosts,
                             {QStringLiteral("encrypted_blob"), QStringLiteral("nonce"), QStringLiteral("encrypted_host_key")});
    hostFamily.shared = [&context](qint64 userId) { return project_grants::sharedHosts(context, userId); };
    registerRecordRoutes(context, hostFamily);
}
