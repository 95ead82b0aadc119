/*
 * Reads grant records and chooses the words, buttons and questions shown for them. Field readers
 * such as status(), managed() and privilege() supply the defaults for missing values, and the
 * functions that pick a description, next step or question build on these readers, so a changed
 * default reaches all of them. Translated texts are looked up through l10n() at each call and
 * nothing but the fixed role list is kept. The functions neither change the grant nor report an
 * error for an odd record; they fall back to a default or an empty string.
 */
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"

#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

namespace remote_desktop_grant_texts {

namespace {

// Absent and null both become an empty string, which the callers take as "use the default".
// Numbers and booleans are converted, while an object or array has no string form and also comes
// out empty.
QString text(const QJsonObject &grant, const char *key)
{
    const QJsonValue value = grant.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    return value.isString() ? value.toString() : value.toVariant().toString();
}

} // namespace

// Lower-casing lets "RDP" and "rdp" compare equal; protocolLabel() relies on this.
QString protocolKey(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol").toLower();
    return protocol.isEmpty() ? QStringLiteral("rdp") : protocol;
}

QString protocolLabel(const QJsonObject &grant)
{
    // Every key other than "rdp" is labelled VNC, so an unknown protocol also shows as VNC.
    return protocolKey(grant) == QLatin1String("rdp") ? QStringLiteral("RDP") : QStringLiteral("VNC");
}

// Unlike protocolLabel(), this does not assume RDP for a missing protocol but uses the general
// kind word.
QString kindWord(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol");
    return (protocol.isEmpty() ? l10n().remoteDesktopKind() : protocol).toUpper();
}

QString status(const QJsonObject &grant)
{
    const QString value = text(grant, "status");
    return value.isEmpty() ? QStringLiteral("active") : value;
}

bool managed(const QJsonObject &grant)
{
    // Only a JSON false counts as an existing account. An absent field, null or the number 0
    // differs from false and is therefore taken as managed.
    return grant.value(QStringLiteral("managed_account")) != QJsonValue(false);
}

QString role(const QJsonObject &grant)
{
    const QString value = text(grant, "role");
    return value.isEmpty() ? QStringLiteral("developer") : value;
}

// The order matters: roleLabel() pairs these keys with its labels by index, and the role drop-down
// lists them in this order.
const QStringList &roles()
{
    static const QStringList keys{QStringLiteral("viewer"), QStringLiteral("developer"), QStringLiteral("operator"),
                                  QStringLiteral("admin")};
    return keys;
}

QString roleLabel(const QString &role)
{
    const AppLocalizations &t = l10n();
    // Must stay in step with roles(): "operator" is at index 2 there and takes the third label
    // here. A role added to only one list would shift the names or read past the end.
    const QStringList labels{t.viewer(), t.developer(), t.operator_(), t.adminRole()};
    const qsizetype index = roles().indexOf(role);
    return index < 0 ? role : labels.at(index);
}

QString privilege(const QJsonObject &grant)
{
    const QString value = text(grant, "server_privilege");
    return value.isEmpty() ? QStringLiteral("none") : value;
}

QString remoteUsername(const QJsonObject &grant)
{
    return text(grant, "remote_username");
}

QString title(const QJsonObject &grant)
{
    const QString label = text(grant, "host_label");
    return label.isEmpty() ? protocolLabel(grant) : label;
}

QString questionLabel(const QJsonObject &grant)
{
    const QString label = text(grant, "host_label");
    return label.isEmpty() ? l10n().thisRemoteDesktop() : label;
}

QJsonObject permissions(const QJsonObject &grant)
{
    // The presence of the key decides, not its content: a "permissions" field holding null still
    // wins over "permissions_json" and gives an empty object.
    const QJsonValue value = grant.contains(QStringLiteral("permissions"))
                                 ? grant.value(QStringLiteral("permissions"))
                                 : grant.value(QStringLiteral("permissions_json"));
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString statusTitle(const QString &status)
{
    return project_records::accessStatusTitle(status, l10n().remoteDesktopAccessNeedsAttention());
}

QString statusDescription(const QJsonObject &grant)
{
    const AppLocalizations &t = l10n();
    const QString state = status(grant);
    // An existing account has just two descriptions, unshared for "disabled" and shared for every
    // other state; the failure states below are described for managed accounts only.
    if (!managed(grant))
        return state == QLatin1String("disabled") ? t.existingAccountUnsharedDescription()
                                                  : t.existingAccountSharedDescription();
    const QString label = protocolLabel(grant);
    if (state == QLatin1String("active"))
        return t.remoteDesktopAccessReadyDescription(label);
    if (state == QLatin1String("disabled"))
        return t.remoteDesktopAccessDisabledDescription();
    if (state == QLatin1String("verification_failed"))
        return t.remoteDesktopAccessVerificationFailedDescription(label);
    if (state == QLatin1String("provisioning_failed"))
        return t.remoteDesktopAccessProvisioningFailedDescription(label);
    // Reached by any managed state not named above, so a new status value still gets a text.
    return t.remoteDesktopAccessReviewDescription(label);
}

// The state is looked at before the kind of account: managed() matters only once the grant is
// known to be active.
QString nextStep(const QJsonObject &grant)
{
    const AppLocalizations &t = l10n();
    const QString state = status(grant);
    if (state == QLatin1String("disabled"))
        return t.nextStepShareAccessAgain();
    if (state != QLatin1String("active"))
        return t.nextStepRepairManagedProtocol(protocolLabel(grant));
    return managed(grant) ? t.nextStepVerifyManagedProtocol(protocolLabel(grant))
                          : t.nextStepVerifyExistingCredentials();
}

// On VNC the three stored keys have three names. On RDP "passwordless_sudo" means local
// administrator, and an unknown key falls to the lowest name for either protocol.
QString privilegeLabel(const QString &privilege, bool rdp)
{
    const AppLocalizations &t = l10n();
    if (privilege == QLatin1String("passwordless_sudo"))
        return rdp ? t.localAdministrator() : t.passwordlessSudo();
    if (privilege == QLatin1String("limited_passwordless_sudo"))
        return t.limitedSudo();
    return rdp ? t.standardUser() : t.noSudo();
}

QString privilegeLabel(const QJsonObject &grant)
{
    // Here a grant without "protocol" is not RDP.
    return privilegeLabel(privilege(grant), text(grant, "protocol").toLower() == QLatin1String("rdp"));
}

QString permissionSummary(const QJsonObject &permissions)
{
    // Needs a real JSON true; a missing key, the number 1 or the string "true" counts as off.
    const auto on = [&permissions](const char *key) {
        return permissions.value(QLatin1String(key)) == QJsonValue(true);
    };
    const AppLocalizations &t = l10n();
    QStringList parts;
    if (on("view_only"))
        parts.append(t.remoteDesktopViewOnly());
    if (!on("allow_clipboard"))
        parts.append(t.remoteDesktopNoClipboard());
    // Either way of moving files is enough to drop this part. With only "allow_clipboard" and
    // "allow_drive_redirection" on, no part is added and the standard text is shown; an empty
    // object gives "no clipboard" and "no file transfer".
    if (!on("allow_file_transfer") && !on("allow_drive_redirection"))
        parts.append(t.remoteDesktopNoFileTransfer());
    return parts.isEmpty() ? t.standardPermissions() : parts.join(QStringLiteral(" · "));
}

// An active grant can be verified and unshared, and edited if managed. A disabled one can only be
// shared again. Any other state, such as "verification_failed", leaves verify alone.
GrantButtons buttons(const QJsonObject &grant)
{
    const QString state = status(grant);
    const bool active = state == QLatin1String("active");
    const bool disabled = state == QLatin1String("disabled");
    return {.share = disabled, .verify = !disabled, .edit = active && managed(grant), .unshare = active};
}

// Every action other than "disable" gets the share again question, so callers should pass just
// "enable" or "disable".
QString statusQuestion(const QJsonObject &grant, const QString &action)
{
    const AppLocalizations &t = l10n();
    const QString x = questionLabel(grant);
    if (action == QLatin1String("disable"))
        return managed(grant) ? t.remoteDesktopUnshareManagedQuestion(x) : t.unshareExistingQuestion(x);
    return managed(grant) ? t.remoteDesktopShareAgainManagedQuestion(x) : t.remoteDesktopShareAgainExistingQuestion(x);
}

// The existing account's question also carries the note about its password; the managed one names
// only the host and the account.
QString revokeQuestion(const QJsonObject &grant)
{
    const QString x = questionLabel(grant);
    const AppLocalizations &t = l10n();
    if (!managed(grant))
        return t.remoteDesktopRevokeExistingQuestion(x, remoteUsername(grant), t.revokeExistingKeepsPassword());
    return t.remoteDesktopRevokeManagedQuestion(x, remoteUsername(grant));
}

QString existingRevoked(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol");
    return l10n().remoteDesktopAccessRevoked((protocol.isEmpty() ? l10n().remoteDesktopKind() : protocol).toUpper());
}

// Without a host label the protocol word stands in, so a VNC grant for dev1 is described with
// "VNC" and "dev1".
QString verifySubtitle(const QJsonObject &grant)
{
    const QString label = text(grant, "host_label");
    return l10n().hostAsUser(label.isEmpty() ? kindWord(grant) : label, remoteUsername(grant));
}

QString auditTitle(const QJsonObject &grant)
{
    return l10n().remoteDesktopAuditLogTitle(text(grant, "protocol").toUpper());
}

QString hostAndAccount(const QJsonObject &grant)
{
    return text(grant, "host_label") + QStringLiteral(" · ") + remoteUsername(grant);
}

// Positions are fixed: the card asks for 3 (protocol) and 4 (last verified), so new captions
// belong at the end. An index outside the list gives an empty string.
QString tileCaption(int index)
{
    const AppLocalizations &t = l10n();
    const QStringList captions{t.tileRemoteAccount(), t.tileServerPrivilege(), t.permissions(), t.tileProtocol(),
                               t.tileLastVerified()};
    return captions.value(index);
}

QString notVerified()
{
    return l10n().remoteDesktopNotVerified();
}

QString addTitle(const QString &label)
{
    return l10n().addRemoteDesktopAccessTitle(label);
}

QString addSubtitle(const QString &label, bool managed)
{
    return managed ? l10n().createManagedRemoteDesktopAccount(label) : l10n().shareExistingRemoteDesktopAccount();
}

QString managedHint(const QString &label, bool managed)
{
    return managed ? l10n().createDedicatedRemoteDesktopAccountHint(label) : l10n().shareExistingHostHint();
}

QString shareAccess()
{
    return l10n().shareAccess();
}

QString permissionsTip()
{
    return l10n().remoteDesktopPermissionsRowHelp();
}

QString allHostsAssigned(const QString &label)
{
    return l10n().allRemoteDesktopHostsAssigned(label);
}

QString addHostFirst(const QString &label)
{
    return l10n().addAndTestRemoteDesktopHostFirst(label);
}

// Gives, for example, "Lab (box:5900)", so hosts with the same label can be told apart by name and
// port.
QString hostChoice(const RemoteDesktopHost &host)
{
    return host.label + QStringLiteral(" (") + host.hostname + QLatin1Char(':') + QString::number(host.port) +
           QLatin1Char(')');
}

QString setUpSubtitle(const RemoteDesktopHost &host, const QString &username)
{
    return l10n().remoteDesktopSetUpSubtitle(host.label, username,
                                             host.isVnc() ? QStringLiteral("VNC") : QStringLiteral("RDP"));
}

QString accessReady(const QString &label)
{
    return l10n().remoteDesktopAccessReadyToast(label);
}

QString provisioningFailed(const QString &label)
{
    return l10n().remoteDesktopProvisioningFailed(label);
}

QString existingShared(const QString &label)
{
    return l10n().existingRemoteDesktopAccountShared(label);
}

} // namespace remote_desktop_grant_texts
