/*
 * Turns host access records into the JSON the cloud record is made of, and reads the capabilities
 * back from it. One table pairs each capability's JSON key with its struct member, and both
 * directions walk that table, so they can't disagree on a key. The create payload joins what was
 * requested with what provisioning reported, so it can be built only once a provisioning result
 * exists.
 */
#include "features/host_accounts/host_access_records.h"

#include <array>

namespace {

struct CapabilityField {
    const char *key;
    bool RemoteHostAccessCapabilities::*field;
};

// A new capability needs a row here and a larger count, or it is neither written nor read. A count
// above the number of rows still compiles but leaves entries with null pointers, which the loops
// below would dereference.
const std::array<CapabilityField, 14> kCapabilityFields{{
    {"allow_terminal", &RemoteHostAccessCapabilities::allowTerminal},
    {"allow_sftp", &RemoteHostAccessCapabilities::allowSftp},
    {"allow_port_forwarding", &RemoteHostAccessCapabilities::allowPortForwarding},
    {"allow_port_forward_local", &RemoteHostAccessCapabilities::allowPortForwardLocal},
    {"allow_port_forward_remote", &RemoteHostAccessCapabilities::allowPortForwardRemote},
    {"allow_port_forward_dynamic", &RemoteHostAccessCapabilities::allowPortForwardDynamic},
    {"allow_password_change", &RemoteHostAccessCapabilities::allowPasswordChange},
    {"allow_ssh_key_change", &RemoteHostAccessCapabilities::allowSshKeyChange},
    {"allow_shell_change", &RemoteHostAccessCapabilities::allowShellChange},
    {"allow_authorized_keys_modification", &RemoteHostAccessCapabilities::allowAuthorizedKeysModification},
    {"allow_snippets", &RemoteHostAccessCapabilities::allowSnippets},
    {"allow_file_upload", &RemoteHostAccessCapabilities::allowFileUpload},
    {"allow_file_download", &RemoteHostAccessCapabilities::allowFileDownload},
    {"allow_clipboard_paste", &RemoteHostAccessCapabilities::allowClipboardPaste},
}};

QJsonArray stepArray(const QList<RemoteProvisionStep> &steps)
{
    QJsonArray array;
    for (const RemoteProvisionStep &step : steps)
        array.append(step.toJson());
    return array;
}

// An absent text becomes an explicit JSON null, so its key stays in the object; a text that is set
// but empty stays a string.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

bool RemoteHostAccessCapabilities::portForwardingAllowed() const
{
    return allowPortForwarding || allowPortForwardLocal || allowPortForwardRemote || allowPortForwardDynamic;
}

QJsonObject RemoteHostAccessCapabilities::toJson() const
{
    QJsonObject json;
    for (const CapabilityField &entry : kCapabilityFields)
        json.insert(QLatin1String(entry.key), this->*entry.field);
    // Replaces the raw flag the loop has just inserted, so this must come after it. With only
    // allowPortForwardLocal set, the loop writes false for this key and this line turns it into
    // true.
    json.insert(QStringLiteral("allow_port_forwarding"), portForwardingAllowed());
    return json;
}

RemoteHostAccessCapabilities RemoteHostAccessCapabilities::fromJson(const QJsonObject &json)
{
    RemoteHostAccessCapabilities capabilities;
    for (const CapabilityField &entry : kCapabilityFields) {
        const QJsonValue value = json.value(QLatin1String(entry.key));
        // A missing key or a value of another type, such as 1 or "true", leaves the struct's
        // default in place.
        if (value.isBool())
            capabilities.*entry.field = value.toBool();
    }
    return capabilities;
}

QString remoteOsName(RemoteHostOperatingSystem system)
{
    switch (system) {
    case RemoteHostOperatingSystem::Linux:
        return QStringLiteral("linux");
    case RemoteHostOperatingSystem::Macos:
        return QStringLiteral("macos");
    case RemoteHostOperatingSystem::Windows:
        return QStringLiteral("windows");
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case RemoteHostOperatingSystem::Unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

// The parameter order differs from the order in the text, and all four are qint64, so swapped
// arguments compile unnoticed. Host 7, member 3, user 12, team 5 gives "team:5 member:3 host:7
// user:12".
QString managedHostAccessMarker(qint64 hostId, qint64 memberId, qint64 userId, qint64 teamId)
{
    return QStringLiteral("team:%1 member:%2 host:%3 user:%4").arg(teamId).arg(memberId).arg(hostId).arg(userId);
}

QJsonArray RemoteHostProvisionResult::stepsJson() const
{
    return stepArray(steps);
}

QJsonArray RemoteHostLifecycleResult::stepsJson() const
{
    return stepArray(steps);
}

// A failed result gives a full payload too, with its error and steps included. The result's status
// fills both status keys, and the rights come from the request, with the user name trimmed of
// outer spaces.
QJsonObject hostAccessCreatePayload(const RemoteHostProvisionRequest &request, const RemoteHostProvisionResult &result)
{
    return {{QStringLiteral("host_id"), request.host.id},
            {QStringLiteral("remote_username"), request.remoteUsername.trimmed()},
            {QStringLiteral("role"), request.role},
            {QStringLiteral("sudo_level"), request.sudoLevel},
            {QStringLiteral("passwordless_sudo"), request.passwordlessSudo},
            {QStringLiteral("sudo_commands"), QJsonArray::fromStringList(request.limitedSudoCommands)},
            {QStringLiteral("account_expires_at"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("groups"), QJsonArray::fromStringList(request.groups)},
            {QStringLiteral("allowed_ips"), QJsonArray::fromStringList(request.allowedIps)},
            {QStringLiteral("resource_limits"), request.resourceLimits},
            {QStringLiteral("command_policy_enabled"), request.commandPolicyEnabled},
            {QStringLiteral("blocked_command_keys"), QJsonArray::fromStringList(request.blockedCommandKeys)},
            {QStringLiteral("custom_blocked_commands"), QJsonArray::fromStringList(request.customBlockedCommands)},
            {QStringLiteral("capabilities"), request.capabilities.toJson()},
            {QStringLiteral("managed_account"), true},
            {QStringLiteral("status"), result.status},
            {QStringLiteral("provisioning_status"), result.status},
            {QStringLiteral("provisioning_error"), optionalText(result.error)},
            {QStringLiteral("provisioning_steps"), result.stepsJson()},
            {QStringLiteral("created_remote_user"), result.createdRemoteUser},
            {QStringLiteral("managed_key"), result.managedKey}};
}
