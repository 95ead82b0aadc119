#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"

#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

namespace remote_desktop_grant_texts {

namespace {

QString text(const QJsonObject &grant, const char *key)
{
    const QJsonValue value = grant.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    return value.isString() ? value.toString() : value.toVariant().toString();
}

} // namespace

QString protocolKey(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol").toLower();
    return protocol.isEmpty() ? QStringLiteral("rdp") : protocol;
}

QString protocolLabel(const QJsonObject &grant)
{
    return protocolKey(grant) == QLatin1String("rdp") ? QStringLiteral("RDP") : QStringLiteral("VNC");
}

QString kindWord(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol");
    return protocol.isEmpty() ? QStringLiteral("REMOTE DESKTOP") : protocol.toUpper();
}

QString status(const QJsonObject &grant)
{
    const QString value = text(grant, "status");
    return value.isEmpty() ? QStringLiteral("active") : value;
}

bool managed(const QJsonObject &grant)
{
    return grant.value(QStringLiteral("managed_account")) != QJsonValue(false);
}

QString role(const QJsonObject &grant)
{
    const QString value = text(grant, "role");
    return value.isEmpty() ? QStringLiteral("developer") : value;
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
    return label.isEmpty() ? QStringLiteral("this remote desktop") : label;
}

QJsonObject permissions(const QJsonObject &grant)
{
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
    return t.remoteDesktopAccessReviewDescription(label);
}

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

QString privilegeLabel(const QString &privilege, bool rdp)
{
    if (privilege == QLatin1String("passwordless_sudo"))
        return rdp ? QStringLiteral("Local administrator") : QStringLiteral("Passwordless sudo");
    if (privilege == QLatin1String("limited_passwordless_sudo"))
        return QStringLiteral("Limited sudo");
    return rdp ? QStringLiteral("Standard user") : QStringLiteral("No sudo");
}

QString privilegeLabel(const QJsonObject &grant)
{
    // Here a grant without "protocol" is not RDP.
    return privilegeLabel(privilege(grant), text(grant, "protocol").toLower() == QLatin1String("rdp"));
}

QString permissionSummary(const QJsonObject &permissions)
{
    const auto on = [&permissions](const char *key) {
        return permissions.value(QLatin1String(key)) == QJsonValue(true);
    };
    QStringList parts;
    if (on("view_only"))
        parts.append(QStringLiteral("View only"));
    if (!on("allow_clipboard"))
        parts.append(QStringLiteral("No clipboard"));
    if (!on("allow_file_transfer") && !on("allow_drive_redirection"))
        parts.append(QStringLiteral("No file transfer"));
    return parts.isEmpty() ? QStringLiteral("Standard permissions") : parts.join(QStringLiteral(" · "));
}

GrantButtons buttons(const QJsonObject &grant)
{
    const QString state = status(grant);
    const bool active = state == QLatin1String("active");
    const bool disabled = state == QLatin1String("disabled");
    return {.share = disabled, .verify = !disabled, .edit = active && managed(grant), .unshare = active};
}

QString ownerHostUnavailable()
{
    return QStringLiteral("The owner RDP/VNC host is unavailable.");
}

QString statusQuestion(const QJsonObject &grant, const QString &action)
{
    const QString x = questionLabel(grant);
    if (action == QLatin1String("disable"))
        return QStringLiteral("Unshare ") + x + QStringLiteral("?\n\n") +
               (managed(grant) ? QStringLiteral("The managed account will be disabled and the "
                                                "host will be hidden from the member.")
                               : QStringLiteral("The host will be hidden from the member. The "
                                                "existing account will not be changed."));
    return QStringLiteral("Share ") + x + QStringLiteral(" again?\n\n") +
           (managed(grant) ? QStringLiteral("Tarvex will use the saved RDP/VNC host "
                                            "authentication to enable the managed account.")
                           : QStringLiteral("The existing account will be shared again "
                                            "without changing it."));
}

QString revokeQuestion(const QJsonObject &grant)
{
    const QString x = questionLabel(grant);
    const QString u = QLatin1Char('`') + remoteUsername(grant) + QLatin1Char('`');
    if (!managed(grant))
        return QStringLiteral("Permanently remove access to ") + x +
               QStringLiteral("?\n\nThis removes the access record from "
                              "this member's list. The saved host, existing account ") +
               u + QStringLiteral(", and its data will not be changed or deleted.\n\n") +
               l10n().revokeExistingKeepsPassword() + QStringLiteral("\n\nThis action cannot be undone.");
    return QStringLiteral("Revoke access to ") + x +
           QStringLiteral("?\n\nThis will permanently delete the managed account ") + u +
           QStringLiteral(". Its home directory or user profile, including all "
                          "data stored there, may also be permanently "
                          "deleted.\n\nTarvex will also remove this project "
                          "access grant. This action cannot be undone.");
}

QString existingRevoked(const QJsonObject &grant)
{
    const QString protocol = text(grant, "protocol");
    return (protocol.isEmpty() ? QStringLiteral("Remote desktop") : protocol).toUpper() +
           QStringLiteral(" access revoked.");
}

QString verifySubtitle(const QJsonObject &grant)
{
    const QString label = text(grant, "host_label");
    return (label.isEmpty() ? kindWord(grant) : label) + QStringLiteral(" as ") + remoteUsername(grant);
}

QString auditTitle(const QJsonObject &grant)
{
    return text(grant, "protocol").toUpper() + QStringLiteral(" Audit Log");
}

QString hostAndAccount(const QJsonObject &grant)
{
    return text(grant, "host_label") + QStringLiteral(" · ") + remoteUsername(grant);
}

QString tileCaption(int index)
{
    static const QStringList captions{QStringLiteral("Remote account"), QStringLiteral("Server privilege"),
                                      QStringLiteral("Permissions"), QStringLiteral("Protocol"),
                                      QStringLiteral("Last verified")};
    return captions.value(index);
}

QString notVerified()
{
    return QStringLiteral("Not verified");
}

QString addTitle(const QString &label)
{
    return QStringLiteral("Add ") + label + QStringLiteral(" Access");
}

QString addSubtitle(const QString &label, bool managed)
{
    return managed ? QStringLiteral("Create a managed ") + label +
                         QStringLiteral(" account through SSH and assign this "
                                        "host to the member.")
                   : QStringLiteral("Share the selected host's existing saved "
                                    "account with the member.");
}

QString managedHint(const QString &label, bool managed)
{
    return managed ? QStringLiteral("Create a dedicated ") + label + QStringLiteral(" account on the selected host.")
                   : QStringLiteral("Share the existing saved host without changing it.");
}

QString shareAccess()
{
    return QStringLiteral("Share Access");
}

QString permissionsTip()
{
    return QStringLiteral("Configure network, desktop capabilities, session "
                          "policy, resource limits, and application "
                          "restrictions.");
}

QString allHostsAssigned(const QString &label)
{
    return QStringLiteral("All available ") + label + QStringLiteral(" hosts are already assigned to this member.");
}

QString addHostFirst(const QString &label)
{
    return QStringLiteral("Add and test an ") + label + QStringLiteral(" host before sharing access.");
}

QString hostChoice(const RemoteDesktopHost &host)
{
    return host.label + QStringLiteral(" (") + host.hostname + QLatin1Char(':') + QString::number(host.port) +
           QLatin1Char(')');
}

QString setUpSubtitle(const RemoteDesktopHost &host, const QString &username)
{
    return host.label + QStringLiteral(" · creates ") + username + QStringLiteral(" and verifies ") +
           (host.isVnc() ? QStringLiteral("VNC") : QStringLiteral("RDP"));
}

QString accessReady(const QString &label)
{
    return label + QStringLiteral(" access is ready. The host is available in "
                                  "the member Remote Desktop panel.");
}

QString provisioningFailed(const QString &label)
{
    return label + QStringLiteral(" provisioning failed.");
}

QString existingShared(const QString &label)
{
    return QStringLiteral("Existing ") + label + QStringLiteral(" account shared with this member.");
}

} // namespace remote_desktop_grant_texts
