/*
 * Turns the permission policy of an access grant into an editable draft and back into JSON, and
 * words a short summary of it. A remote desktop record passes through remoteDesktopPermissions,
 * which finds the policy object, and fromRemoteDesktopGrant, which copies its values into fields;
 * toJson writes the fields out again. Reading is tolerant, since wrong types become empty or off,
 * while writing is complete, with each field present whatever the kind. A key that has no field
 * does not survive a read followed by a write.
 */
#include "features/access_grants/access_permission_draft.h"

#include "l10n/localization_scope.h"

#include <QJsonArray>

namespace {

// Anything but an array gives an empty list. Elements that are not strings are converted and none
// is dropped, so ["a", 5, null] becomes "a", "5" and an empty string.
QStringList textsOf(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &element : value.toArray())
        texts.append(element.isString() ? element.toString() : element.toVariant().toString());
    return texts;
}

} // namespace

// Differs from a default-constructed draft only in the two flags: the default has the same kind
// but allows neither terminal nor SFTP.
AccessPermissionDraft AccessPermissionDraft::ssh()
{
    AccessPermissionDraft draft;
    draft.kind = QStringLiteral("ssh");
    draft.allowTerminal = true;
    draft.allowSftp = true;
    return draft;
}

// The fallback is for a missing or null "permissions" only. If that key holds an array or a
// string, the result is empty even when "permissions_json" has an object, and an empty object
// there also counts as present. A policy stored as JSON text is not parsed.
QJsonObject remoteDesktopPermissions(const QJsonObject &grant)
{
    QJsonValue value = grant.value(QStringLiteral("permissions"));
    if (value.isUndefined() || value.isNull())
        value = grant.value(QStringLiteral("permissions_json"));
    return value.isObject() ? value.toObject() : QJsonObject();
}

AccessPermissionDraft AccessPermissionDraft::fromRemoteDesktopGrant(const QJsonObject &grant)
{
    const QJsonObject p = remoteDesktopPermissions(grant);
    // Compares with the JSON value true, so 1, "true", null and a missing key all read as off. A
    // malformed record therefore grants less, not more.
    const auto on = [&p](const char *key) { return p.value(QLatin1String(key)) == QJsonValue(true); };
    AccessPermissionDraft draft;
    // The protocol is read from the grant itself, not from its permissions object. Any string is
    // taken unchecked, and only a value of another type falls back to "rdp".
    const QJsonValue protocol = grant.value(QStringLiteral("protocol"));
    draft.kind = protocol.isString() ? protocol.toString() : QStringLiteral("rdp");
    draft.allowedIps = textsOf(p.value(QStringLiteral("allowed_ips")));
    draft.resourceLimits = p.value(QStringLiteral("resource_limits")).toObject();
    draft.allowPasswordChange = on("allow_password_change");
    draft.allowClipboard = on("allow_clipboard");
    draft.allowFileTransfer = on("allow_file_transfer");
    draft.allowDriveRedirection = on("allow_drive_redirection");
    draft.allowPrinterRedirection = on("allow_printer_redirection");
    draft.allowAudio = on("allow_audio");
    draft.allowMicrophone = on("allow_microphone");
    draft.allowCamera = on("allow_camera");
    draft.allowUsb = on("allow_usb");
    draft.allowMultipleMonitors = on("allow_multiple_monitors");
    draft.viewOnly = on("view_only");
    draft.sharedSession = on("shared_session");
    draft.allowApplicationInstall = on("allow_application_install");
    draft.allowSystemSettings = on("allow_system_settings");
    draft.allowUserManagement = on("allow_user_management");
    draft.allowCommandShell = on("allow_command_shell");
    return draft;
}

// Off flags are written as false rather than left out, so a reader can tell a denied permission
// from an absent one. A new field needs its entry here, and for remote desktop grants a matching
// line in fromRemoteDesktopGrant with the same key.
QJsonObject AccessPermissionDraft::toJson() const
{
    return {
        {QStringLiteral("allowed_ips"), QJsonArray::fromStringList(allowedIps)},
        {QStringLiteral("resource_limits"), resourceLimits},
        {QStringLiteral("allow_terminal"), allowTerminal},
        {QStringLiteral("allow_sftp"), allowSftp},
        {QStringLiteral("allow_port_forward_local"), allowPortForwardLocal},
        {QStringLiteral("allow_port_forward_remote"), allowPortForwardRemote},
        {QStringLiteral("allow_port_forward_dynamic"), allowPortForwardDynamic},
        {QStringLiteral("allow_password_change"), allowPasswordChange},
        {QStringLiteral("allow_ssh_key_change"), allowSshKeyChange},
        {QStringLiteral("allow_shell_change"), allowShellChange},
        {QStringLiteral("allow_authorized_keys_modification"), allowAuthorizedKeysModification},
        {QStringLiteral("command_restrictions_enabled"), commandRestrictionsEnabled},
        {QStringLiteral("blocked_command_keys"), QJsonArray::fromStringList(blockedCommandKeys)},
        {QStringLiteral("custom_blocked_commands"), QJsonArray::fromStringList(customBlockedCommands)},
        {QStringLiteral("allow_clipboard"), allowClipboard},
        {QStringLiteral("allow_file_transfer"), allowFileTransfer},
        {QStringLiteral("allow_drive_redirection"), allowDriveRedirection},
        {QStringLiteral("allow_printer_redirection"), allowPrinterRedirection},
        {QStringLiteral("allow_audio"), allowAudio},
        {QStringLiteral("allow_microphone"), allowMicrophone},
        {QStringLiteral("allow_camera"), allowCamera},
        {QStringLiteral("allow_usb"), allowUsb},
        {QStringLiteral("allow_multiple_monitors"), allowMultipleMonitors},
        {QStringLiteral("view_only"), viewOnly},
        {QStringLiteral("shared_session"), sharedSession},
        {QStringLiteral("allow_application_install"), allowApplicationInstall},
        {QStringLiteral("allow_system_settings"), allowSystemSettings},
        {QStringLiteral("allow_user_management"), allowUserManagement},
        {QStringLiteral("allow_command_shell"), allowCommandShell},
    };
}

// Names only the parts that narrow access, so flags such as clipboard or audio do not show and the
// standard text does not mean that a draft is unchanged. An SSH draft with one address and command
// restrictions on gives two parts joined by the dot.
QString AccessPermissionDraft::summary() const
{
    const AppLocalizations &t = l10n();
    QStringList parts;
    if (!allowedIps.isEmpty())
        parts.append(t.draftIpLimits());
    if (!resourceLimits.isEmpty())
        parts.append(t.draftResourceLimits());
    // A draft holds the fields of all kinds, so the kind is tested too: a viewOnly set on an SSH
    // draft, or restrictions on a desktop one, stay out of the text.
    if (isSsh() && commandRestrictionsEnabled)
        parts.append(t.draftCommandRestrictions());
    if (!isSsh() && viewOnly)
        parts.append(t.draftViewOnly());
    return parts.isEmpty() ? t.standardPermissions() : parts.join(QStringLiteral(" · "));
}
