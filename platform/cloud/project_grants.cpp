/*
 * Reads project grants from the database and turns them into the JSON an owner or a member sees. A
 * row becomes a Grant through grantFromRow, which reads the columns that the shared select list
 * names, and then takes one of two paths. present lays the row's fields over the stored body for
 * one grant, while the shared lists start from a member's active grants and build entries shaped
 * like the member's own records. Host and remote desktop entries begin with the owner's record,
 * stripped of its secrets before the member's sealed copy goes in. The static kinds list ties
 * these steps together, since grants point into it.
 */
#include "project_grants.h"

#include "cloud_context.h"
#include "inventory.h"
#include "projects.h"
#include "record_table.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A host grant's rights and their values when the owner's app states none.
const QList<std::pair<const char *, bool>> kCapabilities{
    {"allow_terminal", true},          {"allow_sftp", true},
    {"allow_port_forwarding", false},  {"allow_port_forward_local", false},
    {"allow_port_forward_remote", false}, {"allow_port_forward_dynamic", false},
    {"allow_password_change", false},  {"allow_ssh_key_change", false},
    {"allow_shell_change", false},     {"allow_authorized_keys_modification", false},
    {"allow_snippets", true},          {"allow_file_upload", false},
    {"allow_file_download", true},     {"allow_clipboard_paste", true},
};

// Stored in the same body as the member's copy, so present has to take these keys out before a
// member sees the grant.
const QStringList kOwnerCopy{QStringLiteral("owner_encrypted_blob"), QStringLiteral("owner_nonce"),
                             QStringLiteral("owner_encrypted_key")};

// grantFromRow reads these by position, so a column added or moved here needs the same change
// there. The aliases g and p must exist in the query that uses the list.
const QString kGrantColumns = QStringLiteral(
    "g.id, g.kind, g.project_id, g.member_id, g.member_user_id, g.owner_user_id, g.resource_id, g.status, g.body,"
    " g.created_at, g.updated_at, p.name");

// The grant keeps the address of kind, not a copy, so kind has to outlive it. Entries of kinds()
// do, because that list is static.
project_grants::Grant grantFromRow(const QSqlQuery &row, const project_grants::Kind &kind)
{
    project_grants::Grant grant;
    grant.id = row.value(0).toLongLong();
    grant.kind = &kind;
    // A null column stays an empty optional, which keeps "no project" apart from an id of 0 and
    // lets present answer with a JSON null.
    if (!row.value(2).isNull())
        grant.projectId = row.value(2).toLongLong();
    if (!row.value(3).isNull())
        grant.memberId = row.value(3).toLongLong();
    grant.memberUserId = row.value(4).toLongLong();
    grant.ownerUserId = row.value(5).toLongLong();
    grant.resourceId = row.value(6).toLongLong();
    grant.status = row.value(7).toString();
    // Text that does not parse gives an empty object, so a broken body reads like one that states
    // nothing and the defaults apply further on.
    grant.body = QJsonDocument::fromJson(row.value(8).toString().toUtf8()).object();
    grant.createdAt = row.value(9).toString();
    grant.updatedAt = row.value(10).toString();
    grant.projectName = row.value(11).toString();
    return grant;
}

// The member's active grants of a kind.
QList<project_grants::Grant> activeGrantsOf(CloudContext &context, const project_grants::Kind &kind, qint64 userId)
{
    // The inner join leaves out a grant whose project_id matches no project; find and ofMember use
    // a left join and still return it. Ordering by id keeps the lists stable and decides which
    // grant sharedHost meets first.
    QSqlQuery query = context.db.run(QStringLiteral("SELECT ") + kGrantColumns
                                         + QStringLiteral(" FROM project_grants g JOIN projects p ON p.id = g.project_id"
                                                          " WHERE g.kind = ? AND g.member_user_id = ?"
                                                          " AND g.status = 'active' ORDER BY g.id"),
                                     {kind.name, userId});
    QList<project_grants::Grant> grants;
    while (query.next())
        grants.append(grantFromRow(query, kind));
    return grants;
}

// The owner's record minus the owner's own secrets and folder.
std::optional<QJsonObject> ownerRecordWithoutSecrets(CloudContext &context, const project_grants::Grant &grant)
{
    // Looked up under the owner's user id, not the member's, because the record belongs to the
    // owner. No record means there is nothing to show, and the callers skip the grant.
    auto record = RecordTable(context.db, grant.kind->ownerTable).get(grant.ownerUserId, grant.resourceId);
    if (!record)
        return std::nullopt;
    // Must happen before putMemberCopy, which reuses some of these names. If the member's copy
    // lacked a nonce, for example, the owner's would otherwise stay in the entry. The folder id
    // goes too, since it refers to the owner's own folders.
    for (const char *key : {"encrypted_blob", "nonce", "encrypted_host_key", "encrypted_key", "key_id", "group_id"})
        record->remove(QLatin1String(key));
    // toObject returns a copy, so the trimmed "ssh" has to be put back into connections, and
    // connections back into the record, for the removals to count.
    QJsonObject connections = record->value(QStringLiteral("connections")).toObject();
    if (!connections.isEmpty()) {
        QJsonObject ssh = connections.value(QStringLiteral("ssh")).toObject();
        for (const char *key : {"encrypted_blob", "nonce", "encrypted_host_key", "key_id", "password", "private_key"})
            ssh.remove(QLatin1String(key));
        connections.insert(QStringLiteral("ssh"), ssh);
        record->insert(QStringLiteral("connections"), connections);
    }
    return record;
}

// The member's sealed copy, under the names the member's own records use.
void putMemberCopy(QJsonObject &record, const QJsonObject &body, const QString &sealedKeyName)
{
    // Only the name of the sealed key differs between lists: "encrypted_host_key" for hosts and
    // remote desktops, "encrypted_key" for databases. A value that is not a string is skipped, so
    // the record gains no null or malformed field.
    for (const auto &[from, to] : {std::pair{QStringLiteral("encrypted_blob"), QStringLiteral("encrypted_blob")},
                                   std::pair{QStringLiteral("nonce"), QStringLiteral("nonce")},
                                   std::pair{QStringLiteral("encrypted_key"), sealedKeyName}}) {
        if (body.value(from).isString())
            record.insert(to, body.value(from));
    }
}

// Where a host grant keeps the member's sealed login: a shared account's
// "shared_credential", a managed account's key ("encrypted_private_key", "nonce",
// "encrypted_key" of "managed_key"), else the body's own triple.
QJsonObject hostCopySource(const QJsonObject &body)
{
    // The order decides: a shared account wins even when the body also holds a managed key.
    if (body.value(QStringLiteral("shared_credential")).isObject())
        return body.value(QStringLiteral("shared_credential")).toObject();
    // A managed key counts only once its private part is there. A "managed_key" holding just a
    // "public_key" falls through to the body's own fields. The private key is renamed to
    // "encrypted_blob" so that putMemberCopy can treat the three sources alike.
    const QJsonObject key = body.value(QStringLiteral("managed_key")).toObject();
    if (key.value(QStringLiteral("encrypted_private_key")).isString())
        return {{QStringLiteral("encrypted_blob"), key.value(QStringLiteral("encrypted_private_key"))},
                {QStringLiteral("nonce"), key.value(QStringLiteral("nonce"))},
                {QStringLiteral("encrypted_key"), key.value(QStringLiteral("encrypted_key"))}};
    return body;
}

} // namespace

namespace project_grants {

// Order matters: hostKind takes the first entry, and the shared lists take remote desktops at
// index 1 and databases at index 2. The static list also gives its entries fixed addresses, which
// grants keep and present compares.
const QList<Kind> &kinds()
{
    static const QList<Kind> list{
        {QStringLiteral("hosts"), QStringLiteral("/hosts"), QStringLiteral("host-access"), QStringLiteral("host_id"),
         inventory::kHosts, QStringLiteral("hosts"), QStringLiteral("Host access")},
        {QStringLiteral("remote-desktop"), QStringLiteral("/remote-desktop"), QStringLiteral("remote-desktop-access"),
         QStringLiteral("remote_desktop_host_id"), inventory::kRemoteDesktopHosts, QStringLiteral("remoteDesktop"),
         QStringLiteral("Remote desktop access")},
        {QStringLiteral("databases"), QStringLiteral("/databases"), QStringLiteral("database-access"),
         QStringLiteral("database_profile_id"), inventory::kDatabases, QStringLiteral("databases"),
         QStringLiteral("Database access")},
    };
    return list;
}

const Kind &hostKind()
{
    return kinds().first();
}

// Matches the kind as well as the id, so a database grant's id asked for as a host gives none. It
// checks neither the status nor who is asking; that is left to the caller. Without a project the
// project name is empty.
std::optional<Grant> find(CloudContext &context, const Kind &kind, qint64 grantId)
{
    QSqlQuery query = context.db.run(QStringLiteral("SELECT ") + kGrantColumns
                                         + QStringLiteral(" FROM project_grants g LEFT JOIN projects p ON p.id = g.project_id"
                                                          " WHERE g.kind = ? AND g.id = ?"),
                                     {kind.name, grantId});
    if (!query.next())
        return std::nullopt;
    return grantFromRow(query, kind);
}

// Takes the id of the membership row, not the user id that the shared lists take. Grants of every
// status are returned, not just active ones.
QList<Grant> ofMember(CloudContext &context, const Kind &kind, qint64 memberId)
{
    QSqlQuery query = context.db.run(QStringLiteral("SELECT ") + kGrantColumns
                                         + QStringLiteral(" FROM project_grants g LEFT JOIN projects p ON p.id = g.project_id"
                                                          " WHERE g.kind = ? AND g.member_id = ? ORDER BY g.id"),
                                     {kind.name, memberId});
    QList<Grant> grants;
    while (query.next())
        grants.append(grantFromRow(query, kind));
    return grants;
}

// The empty body states no rights, so present gives this grant the defaults of kCapabilities:
// "allow_sftp" is true, "allow_file_upload" is false. Without a project it stays out of
// sharedHosts, whose query joins the projects table.
qint64 seedHostGrant(CloudContext &context, qint64 memberUserId)
{
    return context.db.insert(QStringLiteral("INSERT INTO project_grants (kind, member_user_id, status, body, created_at,"
                                            " updated_at) VALUES (?, ?, 'active', '{}', ?, ?)"),
                             {hostKind().name, memberUserId, projects::now(), projects::now()});
}

// Starts from the body and writes the row's fields over it, so an "id" or "status" inside the body
// cannot replace the stored one. The order of the inserts is what keeps this rule.
QJsonObject present(CloudContext &context, const Grant &grant, bool forOwner)
{
    QJsonObject out = grant.body;
    if (!forOwner) {
        for (const QString &key : kOwnerCopy)
            out.remove(key);
    }
    out.insert(QStringLiteral("id"), grant.id);
    out.insert(QStringLiteral("project_id"), grant.projectId ? QJsonValue(*grant.projectId) : QJsonValue());
    out.insert(QStringLiteral("member_id"), grant.memberId ? QJsonValue(*grant.memberId) : QJsonValue());
    out.insert(QStringLiteral("member_user_id"), grant.memberUserId);
    out.insert(grant.kind->resourceKey, grant.resourceId);
    out.insert(QStringLiteral("status"), grant.status);
    out.insert(QStringLiteral("created_at"), grant.createdAt);
    out.insert(QStringLiteral("updated_at"), grant.updatedAt);
    // Compares addresses, not names, so the grant must point into kinds(); a copied Kind would
    // lose its rights here.
    if (grant.kind == &hostKind()) {
        const QJsonObject capabilities = grant.body.value(QStringLiteral("capabilities")).toObject();
        // toBool returns the default for a right that is missing or not a boolean. With
        // {"allow_sftp": false}, "allow_sftp" becomes false while "allow_terminal" still comes out
        // true.
        for (const auto &[key, fallback] : kCapabilities)
            out.insert(QLatin1String(key), capabilities.value(QLatin1String(key)).toBool(fallback));
        // The key the member's account holds now: the set-up's, or the last rotation's.
        const QJsonValue key = grant.body.value(QStringLiteral("managed_key")).toObject().value(QStringLiteral("public_key"));
        if (key.isString())
            out.insert(QStringLiteral("public_key"), key);
    }
    // Address and label are read from the owner's record at the time of the call, so a renamed
    // host shows its new label. If the record is gone, the grant is still returned without them.
    if (const auto record = RecordTable(context.db, grant.kind->ownerTable).get(grant.ownerUserId, grant.resourceId)) {
        // A value already in the body wins over the owner's record; a "port" in the grant, for
        // example, is kept.
        for (const char *key : {"hostname", "port", "protocol"}) {
            if (record->contains(QLatin1String(key)) && !out.contains(QLatin1String(key)))
                out.insert(QLatin1String(key), record->value(QLatin1String(key)));
        }
        if (record->contains(QStringLiteral("label")))
            out.insert(QStringLiteral("host_label"), record->value(QStringLiteral("label")));
    }
    return out;
}

QList<QJsonObject> sharedHosts(CloudContext &context, qint64 userId)
{
    QList<QJsonObject> hosts;
    for (const Grant &grant : activeGrantsOf(context, hostKind(), userId)) {
        auto host = ownerRecordWithoutSecrets(context, grant);
        if (!host)
            continue;
        // Goes through present so that the rights get the same defaults here as in the grant
        // itself. Only the rights are taken from its result.
        const QJsonObject rights = present(context, grant, false);
        for (const auto &[key, fallback] : kCapabilities)
            host->insert(QLatin1String(key), rights.value(QLatin1String(key)));
        // Any single direction switches the general right on. A grant with only
        // "allow_port_forward_local" true has "allow_port_forwarding" false by default, yet the
        // host shows it as true. The reverse does not hold: the general right alone leaves the
        // three directions as they were.
        const bool anyForward = rights.value(QStringLiteral("allow_port_forward_local")).toBool()
            || rights.value(QStringLiteral("allow_port_forward_remote")).toBool()
            || rights.value(QStringLiteral("allow_port_forward_dynamic")).toBool();
        host->insert(QStringLiteral("allow_port_forwarding"),
                     rights.value(QStringLiteral("allow_port_forwarding")).toBool() || anyForward);
        // The member signs in under their own account name, so it replaces the owner's both at the
        // top level and inside the ssh connection. Without a string here the owner's user name
        // stays.
        if (grant.body.value(QStringLiteral("remote_username")).isString()) {
            const QJsonValue name = grant.body.value(QStringLiteral("remote_username"));
            host->insert(QStringLiteral("username"), name);
            QJsonObject connections = host->value(QStringLiteral("connections")).toObject();
            if (connections.value(QStringLiteral("ssh")).isObject()) {
                QJsonObject ssh = connections.value(QStringLiteral("ssh")).toObject();
                ssh.insert(QStringLiteral("username"), name);
                connections.insert(QStringLiteral("ssh"), ssh);
                host->insert(QStringLiteral("connections"), connections);
            }
        }
        putMemberCopy(*host, hostCopySource(grant.body), QStringLiteral("encrypted_host_key"));
        if (grant.body.value(QStringLiteral("managed_key")).isObject())
            host->insert(QStringLiteral("managed_key"), grant.body.value(QStringLiteral("managed_key")));
        // Copied only when the grant has the key, so a missing one leaves whatever the owner's
        // record says.
        for (const char *key : {"command_policy_enabled", "blocked_command_keys", "custom_blocked_commands"}) {
            if (grant.body.contains(QLatin1String(key)))
                host->insert(QLatin1String(key), grant.body.value(QLatin1String(key)));
        }
        host->insert(QStringLiteral("is_team_host"), true);
        // The "team_" keys carry project data: the team id is the project's id, and
        // "team_host_access_id" is the grant's.
        host->insert(QStringLiteral("team_id"), grant.projectId ? QJsonValue(*grant.projectId) : QJsonValue());
        host->insert(QStringLiteral("project_name"), grant.projectName);
        host->insert(QStringLiteral("team_host_access_id"), grant.id);
        // A body without a role gives an undefined value, which QJsonObject::insert treats as a
        // removal, so the key is then absent rather than null.
        host->insert(QStringLiteral("access_role"), grant.body.value(QStringLiteral("role")));
        hosts.append(*host);
    }
    return hosts;
}

// Builds the whole list and searches it, so a single host follows exactly the same rules as the
// list. If two active grants share one host, the grant with the lower id is returned.
std::optional<QJsonObject> sharedHost(CloudContext &context, qint64 userId, qint64 hostId)
{
    for (const QJsonObject &host : sharedHosts(context, userId)) {
        if (host.value(QStringLiteral("id")).toInteger() == hostId)
            return host;
    }
    return std::nullopt;
}

// Works like sharedHosts but leaves the rights nested under "permissions", an empty object when
// the grant states none.
QList<QJsonObject> sharedRemoteDesktops(CloudContext &context, qint64 userId)
{
    QList<QJsonObject> hosts;
    for (const Grant &grant : activeGrantsOf(context, kinds().at(1), userId)) {
        auto host = ownerRecordWithoutSecrets(context, grant);
        if (!host)
            continue;
        if (grant.body.value(QStringLiteral("remote_username")).isString())
            host->insert(QStringLiteral("username"), grant.body.value(QStringLiteral("remote_username")));
        putMemberCopy(*host, grant.body, QStringLiteral("encrypted_host_key"));
        host->insert(QStringLiteral("permissions"), grant.body.value(QStringLiteral("permissions")).toObject());
        host->insert(QStringLiteral("is_shared"), true);
        host->insert(QStringLiteral("project_id"), grant.projectId ? QJsonValue(*grant.projectId) : QJsonValue());
        host->insert(QStringLiteral("project_name"), grant.projectName);
        host->insert(QStringLiteral("access_id"), grant.id);
        hosts.append(*host);
    }
    return hosts;
}

// Unlike the other two lists, this one never reads the owner's record: an entry holds the grant's
// own data and the member's sealed copy. The group fields are explicit nulls, so the owner's
// grouping does not show.
QList<QJsonObject> sharedDatabases(CloudContext &context, qint64 userId)
{
    QList<QJsonObject> profiles;
    for (const Grant &grant : activeGrantsOf(context, kinds().at(2), userId)) {
        QJsonObject profile{{QStringLiteral("id"), grant.resourceId},
                            {QStringLiteral("is_shared"), true},
                            {QStringLiteral("access_id"), grant.id},
                            {QStringLiteral("project_id"), grant.projectId ? QJsonValue(*grant.projectId) : QJsonValue()},
                            {QStringLiteral("project_name"), grant.projectName},
                            {QStringLiteral("access_role"), grant.body.value(QStringLiteral("role"))},
                            {QStringLiteral("access_permissions"), grant.body.value(QStringLiteral("permissions")).toObject()},
                            {QStringLiteral("group_id"), QJsonValue()},
                            {QStringLiteral("group_name"), QJsonValue()},
                            {QStringLiteral("group_color"), QJsonValue()}};
        putMemberCopy(profile, grant.body, QStringLiteral("encrypted_key"));
        profiles.append(profile);
    }
    return profiles;
}

} // namespace project_grants
