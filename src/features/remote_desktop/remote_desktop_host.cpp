/*
 * Turns the server's JSON for remote desktop machines and their groups into value structs and
 * back, and derives the small texts and checks the panel needs. Reading is lenient about key
 * spelling: snake_case is tried first, then camelCase or an older short name. Writing uses
 * snake_case and a smaller set of fields, so a host read and written again does not carry its id,
 * sharing flag or project.
 */
#include "features/remote_desktop/remote_desktop_host.h"

#include "core/json_read.h"
#include "vault/sealed_fields.h"

namespace {

// A missing key and an explicit null count the same, so either one lets the fallback key be tried.
bool absent(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isUndefined() || value.isNull();
}

// The first key that is present and not null.
QString firstKey(const QJsonObject &json, const QString &first, const QString &second)
{
    // With {"label": null, "name": "Lab"} this picks "name". If neither key holds a value, the
    // second is still returned, and the reader called with it deals with the absence.
    return absent(json, first) ? second : first;
}

} // namespace

RemoteDesktopHost RemoteDesktopHost::fromJson(const QJsonObject &json)
{
    RemoteDesktopHost host;
    const QJsonValue nested = json.value(QStringLiteral("group"));
    // Anything but an object under "group" becomes an empty object, so the lookups in it below
    // find nothing and fall through to their defaults.
    const QJsonObject group = nested.isObject() ? nested.toObject() : QJsonObject();

    host.id = json::requireInteger(json, QStringLiteral("id"));
    host.label = json::textOr(json, firstKey(json, QStringLiteral("label"), QStringLiteral("name")));
    const QJsonValue protocol = json.value(QStringLiteral("protocol"));
    // Without a protocol the struct's default "rdp" stays. A given one is lower-cased, so "VNC" is
    // stored as "vnc".
    if (!protocol.isUndefined() && !protocol.isNull())
        host.protocol = json::textOf(protocol).toLower();
    host.hostname = json::textOr(json, firstKey(json, QStringLiteral("hostname"), QStringLiteral("host")));
    host.port = static_cast<int>(json::integerOrNone(json, QStringLiteral("port")).value_or(0));
    host.username = json::textOrNone(json, QStringLiteral("username"));
    host.domain = json::textOrNone(json, QStringLiteral("domain"));
    host.security = json::textOrNone(json, QStringLiteral("security"));
    host.ignoreCertificate = json::booleanOr(
        json, firstKey(json, QStringLiteral("ignore_certificate"), QStringLiteral("ignoreCertificate")), false);
    host.groupId = json::integerOrNone(json, firstKey(json, QStringLiteral("group_id"), QStringLiteral("groupId")));
    // A flat group id wins; the nested group's id is used only when there is none.
    if (!host.groupId)
        host.groupId = json::integerOrNone(group, QStringLiteral("id"));
    // The host's own colour comes first, then the nested group's, then the struct's default.
    const auto color = json::textOrNone(json, QStringLiteral("color"));
    host.color = color ? *color : json::textOr(group, QStringLiteral("color"), host.color);
    host.isShared = json::booleanOr(json, firstKey(json, QStringLiteral("is_shared"), QStringLiteral("isShared")), false);
    host.projectId = json::integerOrNone(json, firstKey(json, QStringLiteral("project_id"), QStringLiteral("projectId")));
    host.projectName =
        json::textOrNone(json, firstKey(json, QStringLiteral("project_name"), QStringLiteral("projectName")));
    host.encryptedBlob =
        json::textOrNone(json, firstKey(json, QStringLiteral("encrypted_blob"), QStringLiteral("encryptedBlob")));
    host.nonce = json::textOrNone(json, QStringLiteral("nonce"));
    host.encryptedHostKey = json::textOrNone(
        json, firstKey(json, QStringLiteral("encrypted_host_key"), QStringLiteral("encryptedHostKey")));
    host.permissions = json::objectOrEmpty(json, QStringLiteral("permissions"));
    return host;
}

QJsonObject RemoteDesktopHost::toJson() const
{
    using json::orNull;
    // The id is left out: an update passes it separately. Callers may overwrite single keys
    // afterwards, as the panel does with "group_id".
    return {{QStringLiteral("label"), label},
            {QStringLiteral("protocol"), protocol},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), orNull(username)},
            {QStringLiteral("domain"), orNull(domain)},
            {QStringLiteral("security"), orNull(security)},
            {QStringLiteral("ignore_certificate"), ignoreCertificate},
            {QStringLiteral("group_id"), orNull(groupId)},
            {QStringLiteral("color"), color},
            {QStringLiteral("encrypted_blob"), orNull(encryptedBlob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_host_key"), orNull(encryptedHostKey)},
            {QStringLiteral("permissions"), permissions}};
}

QString RemoteDesktopHost::addressLabel() const
{
    // Port 3389 on "pc1" with user "ann" gives "ann@pc1:3389"; port 0 and a blank user give just
    // "pc1".
    const QString endpoint = port < 1 ? hostname : hostname + QLatin1Char(':') + QString::number(port);
    const QString user = username.value_or(QString()).trimmed();
    return user.isEmpty() ? endpoint : user + QLatin1Char('@') + endpoint;
}

bool RemoteDesktopHost::hasCredentials() const
{
    return sealed::complete(encryptedBlob, nonce, encryptedHostKey);
}

RemoteDesktopGroup RemoteDesktopGroup::fromJson(const QJsonObject &json)
{
    return {json::requireInteger(json, QStringLiteral("id")), json::textOr(json, QStringLiteral("name")),
            json::textOr(json, QStringLiteral("color"), QStringLiteral("#6366f1"))};
}

QJsonObject RemoteDesktopGroup::toJson() const
{
    // Unlike a host's JSON, this one includes the id.
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}
