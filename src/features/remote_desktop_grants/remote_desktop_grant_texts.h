#pragma once

#include "features/remote_desktop/remote_desktop_host.h"

#include "features/projects/grant_cards.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a remote desktop grant card and its dialogs show of a grant record.
namespace remote_desktop_grant_texts {

// The lower-case "protocol", "rdp" when absent; its label "RDP" or "VNC".
QString protocolKey(const QJsonObject &grant);
QString protocolLabel(const QJsonObject &grant);
// The kind word of toasts and titles: the protocol in upper case, "REMOTE DESKTOP" without one.
QString kindWord(const QJsonObject &grant);
// "status", "active" when absent.
QString status(const QJsonObject &grant);
// "managed_account" is false only for a shared existing account.
bool managed(const QJsonObject &grant);
QString role(const QJsonObject &grant);
// viewer, developer, operator, admin.
const QStringList &roles();
// The role's catalogue name; a role the app does not know as stored.
QString roleLabel(const QString &role);
QString privilege(const QJsonObject &grant);
QString remoteUsername(const QJsonObject &grant);
// "host_label", else the protocol label (titles) or "this remote desktop" (questions).
QString title(const QJsonObject &grant);
QString questionLabel(const QJsonObject &grant);
// "permissions", else "permissions_json", when it is an object.
QJsonObject permissions(const QJsonObject &grant);

QString statusTitle(const QString &status);
QString statusDescription(const QJsonObject &grant);
QString nextStep(const QJsonObject &grant);
// "Local administrator" / "Passwordless sudo", "Limited sudo", "Standard user" / "No sudo".
QString privilegeLabel(const QString &privilege, bool rdp);
QString privilegeLabel(const QJsonObject &grant);
QString permissionSummary(const QJsonObject &permissions);

GrantButtons buttons(const QJsonObject &grant);

// Texts of the actions.
QString statusQuestion(const QJsonObject &grant, const QString &action);
QString revokeQuestion(const QJsonObject &grant);
QString existingRevoked(const QJsonObject &grant);
QString verifySubtitle(const QJsonObject &grant);
QString auditTitle(const QJsonObject &grant);
QString hostAndAccount(const QJsonObject &grant);
QString tileCaption(int index);
QString notVerified();

// The add dialog and its flow; `label` is "RDP" or "VNC".
QString addTitle(const QString &label);
QString addSubtitle(const QString &label, bool managed);
QString managedHint(const QString &label, bool managed);
QString shareAccess();
QString permissionsTip();
QString allHostsAssigned(const QString &label);
QString addHostFirst(const QString &label);
QString hostChoice(const RemoteDesktopHost &host);
QString setUpSubtitle(const RemoteDesktopHost &host, const QString &username);
QString accessReady(const QString &label);
QString provisioningFailed(const QString &label);
QString existingShared(const QString &label);

} // namespace remote_desktop_grant_texts
