/*
 * Reads hosts, their SSH and SFTP connection blocks and host groups from cloud JSON, and writes
 * the bodies for creating and updating them. Host::fromJson parses the "connections" block first,
 * because its SSH part supplies fallbacks for the flat top-level fields. connections() works the
 * other way: it returns the block that was read, or builds one from the flat fields. toJson() and
 * the terminal and SFTP checks go through it, so they need not care which shape the record had.
 */
#include "inventory/host.h"

#include "core/json_read.h"

#include <QJsonArray>

namespace {

using json::orNull;

// A non-array gives the empty list; elements in text form, trimmed, empty ones dropped.
QStringList stringList(const QJsonValue &value)
{
    // For example, [" rm ", "  "] gives the one entry "rm".
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        const QString text = json::textOf(element).trimmed();
        if (!text.isEmpty())
            list.append(text);
    }
    return list;
}

// The "_json" key wins when present and not null.
QStringList commandList(const QJsonObject &json, const QString &key)
{
    // An empty "_json" list still wins: with "blocked_command_keys_json" as [] and entries under
    // "blocked_command_keys", the result is empty. Only an absent or null value falls back.
    const QJsonValue preferred = json.value(key + QStringLiteral("_json"));
    return stringList(preferred.isUndefined() || preferred.isNull() ? json.value(key) : preferred);
}

// The fallback depends on the caller: 22 for an SSH block, and the SSH block's port for a host's
// top-level port.
int portOf(const QJsonObject &json, int fallback)
{
    return static_cast<int>(json::integerOrNone(json, QStringLiteral("port")).value_or(fallback));
}

} // namespace

HostConnectionTestState HostConnectionTestState::fromJson(const QJsonObject &json)
{
    // The values fill the struct by position, so their order must follow the declaration order of
    // its fields.
    return {json::textOrNone(json, QStringLiteral("last_tested_at")),
            json::textOr(json, QStringLiteral("last_test_status"), QStringLiteral("not_tested")),
            json::textOrNone(json, QStringLiteral("last_test_message"))};
}

// Adds the keys to the caller's object instead of returning a nested one, which matches fromJson
// reading them from the connection's own object.
void HostConnectionTestState::writeTo(QJsonObject &json) const
{
    json.insert(QStringLiteral("last_tested_at"), orNull(lastTestedAt));
    json.insert(QStringLiteral("last_test_status"), lastTestStatus);
    json.insert(QStringLiteral("last_test_message"), orNull(lastTestMessage));
}

// A value that is not an object, including an absent one, gives the struct's default values rather
// than an error. The fallbacks below repeat those defaults, so a change to one belongs in the
// other as well. Otherwise a missing block and an empty block would mean different things.
HostSshConnection HostSshConnection::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    HostSshConnection ssh;
    ssh.enabled = json::booleanOr(json, QStringLiteral("enabled"), true);
    ssh.port = portOf(json, 22);
    ssh.username = json::textOr(json, QStringLiteral("username"), QStringLiteral("root"));
    ssh.authType = json::textOr(json, QStringLiteral("auth_type"), QStringLiteral("password"));
    ssh.keyId = json::integerOrNone(json, QStringLiteral("key_id"));
    ssh.encryptedBlob = json::textOrNone(json, QStringLiteral("encrypted_blob"));
    ssh.nonce = json::textOrNone(json, QStringLiteral("nonce"));
    ssh.encryptedHostKey = json::textOrNone(json, QStringLiteral("encrypted_host_key"));
    // The test fields lie flat in the same object, so the whole of it is handed on.
    ssh.test = HostConnectionTestState::fromJson(json);
    return ssh;
}

QJsonObject HostSshConnection::toJson() const
{
    QJsonObject json{{QStringLiteral("enabled"), enabled},
                     {QStringLiteral("port"), port},
                     {QStringLiteral("username"), username},
                     {QStringLiteral("auth_type"), authType},
                     {QStringLiteral("key_id"), orNull(keyId)},
                     {QStringLiteral("encrypted_blob"), orNull(encryptedBlob)},
                     {QStringLiteral("nonce"), orNull(nonce)},
                     {QStringLiteral("encrypted_host_key"), orNull(encryptedHostKey)}};
    test.writeTo(json);
    return json;
}

HostSftpConnection HostSftpConnection::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    HostSftpConnection sftp;
    // SFTP is off unless the record turns it on, while SSH is on by default. A "connections" value
    // of {} therefore describes a host with SSH only.
    sftp.enabled = json::booleanOr(json, QStringLiteral("enabled"), false);
    sftp.useSshSettings = json::booleanOr(json, QStringLiteral("use_ssh_settings"), true);
    sftp.rootPath = json::textOr(json, QStringLiteral("root_path"), QStringLiteral("/"));
    sftp.allowUpload = json::booleanOr(json, QStringLiteral("allow_upload"), false);
    sftp.allowDownload = json::booleanOr(json, QStringLiteral("allow_download"), true);
    sftp.test = HostConnectionTestState::fromJson(json);
    return sftp;
}

QJsonObject HostSftpConnection::toJson() const
{
    QJsonObject json{{QStringLiteral("enabled"), enabled},
                     {QStringLiteral("use_ssh_settings"), useSshSettings},
                     {QStringLiteral("root_path"), rootPath},
                     {QStringLiteral("allow_upload"), allowUpload},
                     {QStringLiteral("allow_download"), allowDownload}};
    test.writeTo(json);
    return json;
}

HostConnections HostConnections::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    // An absent "ssh" or "sftp" key arrives as an undefined value, which each reader turns into
    // its own defaults.
    return {HostSshConnection::fromJson(json.value(QStringLiteral("ssh"))),
            HostSftpConnection::fromJson(json.value(QStringLiteral("sftp")))};
}

QJsonObject HostConnections::toJson() const
{
    return {{QStringLiteral("ssh"), ssh.toJson()}, {QStringLiteral("sftp"), sftp.toJson()}};
}

Host Host::fromJson(const QJsonObject &json)
{
    Host host;
    const QJsonValue connections = json.value(QStringLiteral("connections"));
    // An absent or null block leaves explicitConnections empty, and that is what later tells
    // connections() to build one from the flat fields.
    if (connections.isObject())
        host.explicitConnections = HostConnections::fromJson(connections);
    // Holds the fallbacks for the top-level login fields below. Without a block these are the
    // plain defaults: port 22, "root" and "password".
    const HostSshConnection ssh = host.explicitConnections ? host.explicitConnections->ssh : HostSshConnection{};

    host.id = json::requireInteger(json, QStringLiteral("id"));
    host.label = json::textOr(json, QStringLiteral("label"));
    host.hostname = json::textOr(json, QStringLiteral("hostname"));
    // The top-level value wins over the block. With no top-level port and an SSH port of 2222 the
    // host gets 2222; with a top-level 22 it gets 22, while connections() still reports 2222.
    host.port = portOf(json, ssh.port);
    host.username = json::textOr(json, QStringLiteral("username"), ssh.username);
    host.authType = json::textOr(json, QStringLiteral("auth_type"), ssh.authType);
    // The key id and the three sealed texts fall back one by one: a field found at the top level
    // is kept, and only a missing one is taken from the SSH block.
    host.keyId = json::integerOrNone(json, QStringLiteral("key_id"));
    if (!host.keyId)
        host.keyId = ssh.keyId;
    host.encryptedBlob = json::textOrNone(json, QStringLiteral("encrypted_blob"));
    if (!host.encryptedBlob)
        host.encryptedBlob = ssh.encryptedBlob;
    host.nonce = json::textOrNone(json, QStringLiteral("nonce"));
    if (!host.nonce)
        host.nonce = ssh.nonce;
    host.encryptedHostKey = json::textOrNone(json, QStringLiteral("encrypted_host_key"));
    if (!host.encryptedHostKey)
        host.encryptedHostKey = ssh.encryptedHostKey;
    host.groupId = json::integerOrNone(json, QStringLiteral("group_id"));
    host.color = json::textOr(json, QStringLiteral("color"), kDefaultRecordColor);
    host.network = json::textOrNone(json, QStringLiteral("network"));
    host.remoteOs = json::textOrNone(json, QStringLiteral("remote_os"));
    host.remoteOsVersion = json::textOrNone(json, QStringLiteral("remote_os_version"));
    host.lastTestedAt = json::textOrNone(json, QStringLiteral("last_tested_at"));
    host.lastTestError = json::textOrNone(json, QStringLiteral("last_test_error"));
    host.isTeamHost = json::booleanOr(json, QStringLiteral("is_team_host"), false);
    host.teamId = json::integerOrNone(json, QStringLiteral("team_id"));
    host.projectName = json::textOrNone(json, QStringLiteral("project_name"));
    host.teamHostAccessId = json::integerOrNone(json, QStringLiteral("team_host_access_id"));
    host.allowTerminal = json::booleanOr(json, QStringLiteral("allow_terminal"), true);
    host.allowSftp = json::booleanOr(json, QStringLiteral("allow_sftp"), true);
    host.allowPortForwarding = json::booleanOr(json, QStringLiteral("allow_port_forwarding"), true);
    // The per-kind rights fall back to the raw general right, then to true.
    const auto general = json::booleanOrNone(json, QStringLiteral("allow_port_forwarding"));
    // With "allow_port_forwarding" false and no "allow_port_forward_local", the local right is
    // false. An explicit true for the local right stands even then.
    const auto forwardRight = [&](const char *key) {
        return json::booleanOrNone(json, QLatin1String(key)).value_or(general.value_or(true));
    };
    host.allowPortForwardLocal = forwardRight("allow_port_forward_local");
    host.allowPortForwardRemote = forwardRight("allow_port_forward_remote");
    host.allowPortForwardDynamic = forwardRight("allow_port_forward_dynamic");
    host.allowSnippets = json::booleanOr(json, QStringLiteral("allow_snippets"), true);
    // Uploading must be granted explicitly, whereas downloading is allowed when the key is absent.
    host.allowFileUpload = json::booleanOr(json, QStringLiteral("allow_file_upload"), false);
    host.allowFileDownload = json::booleanOr(json, QStringLiteral("allow_file_download"), true);
    host.allowClipboardPaste = json::booleanOr(json, QStringLiteral("allow_clipboard_paste"), true);
    // Compared with true directly, so a value of another type means no restrictions here instead
    // of an error.
    host.commandRestrictionsEnabled = json.value(QStringLiteral("command_policy_enabled")) == QJsonValue(true);
    host.blockedCommandKeys = commandList(json, QStringLiteral("blocked_command_keys"));
    host.customBlockedCommands = commandList(json, QStringLiteral("custom_blocked_commands"));
    // Read for their types only.
    for (const char *key : {"access_role", "group_name", "group_color", "key_name"})
        json::textOrNone(json, QLatin1String(key));
    return host;
}

// The login fields go out twice, flat and inside "connections". When explicitConnections is set it
// is written as it stands, so a changed port or username must be set in both places, or the body
// carries two different values.
QJsonObject Host::toJson() const
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), username},
            {QStringLiteral("auth_type"), authType},
            {QStringLiteral("key_id"), orNull(keyId)},
            {QStringLiteral("encrypted_blob"), orNull(encryptedBlob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_host_key"), orNull(encryptedHostKey)},
            {QStringLiteral("group_id"), orNull(groupId)},
            {QStringLiteral("color"), color},
            {QStringLiteral("remote_os"), orNull(remoteOs)},
            {QStringLiteral("remote_os_version"), orNull(remoteOsVersion)},
            {QStringLiteral("last_tested_at"), orNull(lastTestedAt)},
            {QStringLiteral("last_test_error"), orNull(lastTestError)},
            {QStringLiteral("connections"), connections().toJson()}};
}

// The block that was read is returned untouched, even where the flat fields differ from it.
// Otherwise a new one is built on each call, so changing the returned copy does not change the
// host.
HostConnections Host::connections() const
{
    if (explicitConnections)
        return *explicitConnections;
    HostConnections built;
    built.ssh.port = port;
    built.ssh.username = username;
    built.ssh.authType = authType;
    built.ssh.keyId = keyId;
    built.ssh.encryptedBlob = encryptedBlob;
    built.ssh.nonce = nonce;
    built.ssh.encryptedHostKey = encryptedHostKey;
    built.ssh.test.lastTestedAt = lastTestedAt;
    // Success needs a test time and no error text. A host with neither, or with an error, gets
    // "not_tested", and the error text goes into the message.
    built.ssh.test.lastTestStatus = lastTestedAt && !lastTestError ? QStringLiteral("success")
                                                                   : QStringLiteral("not_tested");
    built.ssh.test.lastTestMessage = lastTestError;
    // The remaining SFTP settings keep their defaults: the SSH settings are reused, the root is
    // "/", uploading is off and downloading is on.
    built.sftp.enabled = allowSftp;
    return built;
}

bool Host::allowsTerminal() const
{
    // The team right limits team hosts only. A host that is not a team host ignores allowTerminal
    // and depends on the SSH block alone, and a block built from flat fields has SSH enabled.
    return (!isTeamHost || allowTerminal) && connections().ssh.enabled;
}

bool Host::allowsSftp() const
{
    // For a host without an explicit block, allowSftp still counts even outside a team, because
    // connections() copies it into sftp.enabled. With an explicit block, a host outside a team
    // follows that block's own switch.
    return (!isTeamHost || allowSftp) && connections().sftp.enabled;
}

bool Host::isPrivate() const
{
    // A host without a network value compares unequal, so it is not private.
    return network == QLatin1String("private");
}

HostGroup HostGroup::fromJson(const QJsonObject &json)
{
    // The id is the one required field: without it the read throws, while a missing colour becomes
    // the default one.
    return {json::requireInteger(json, QStringLiteral("id")), json::textOr(json, QStringLiteral("name")),
            json::textOr(json, QStringLiteral("color"), kDefaultRecordColor)};
}

QJsonObject HostGroup::toJson() const
{
    // The id is left out, so a group that is written and read back needs it supplied from
    // elsewhere.
    return {{QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}
