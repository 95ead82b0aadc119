#pragma once

#include "features/projects/grant_cards.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a database grant card shows of its grant record, and the provisioning failures' wording.
namespace database_grant_texts {

// "status", "verification_failed" when absent.
QString status(const QJsonObject &grant);
QString statusTitle(const QString &status);
QString statusDescription(const QString &status);
QString nextStep(const QString &status);
// "database_label", else "Database" (titles) or "this database" (confirmations).
QString label(const QJsonObject &grant);
QString confirmLabel(const QJsonObject &grant);
QString accountName(const QJsonObject &grant);
// "role", else "viewer".
QString role(const QJsonObject &grant);

// Which buttons the card shows beside Audit and Revoke.
GrantButtons buttons(const QString &status);

enum class ProvisionFailure { MissingRights, SavedCredential, Other };
// Rights: "permission", "privilege", "not authorized", "noperm"; saved
// credential: "authentication", "login failed", "invalid password"; in any case.
ProvisionFailure provisionFailure(const QString &text);
QString missingRightsMessage();

// Texts of the database grant dialogs and card.
QString editTitle();
QString permissionsTitle();
QString permissionsSubtitle(const QString &role);
QString auditTitle();
QString noAuditEvents();
QString auditCopied();
QString allDatabasesShared();
QString addServerDatabaseFirst();
// "Unshare <label>?" / "Share <label> again?" and what it does.
QString statusQuestion(const QJsonObject &grant, const QString &action);
QString revokeQuestion(const QJsonObject &grant);
// The label, " as " and the account: the verification's subtitle.
QString verifySubtitle(const QJsonObject &grant);
// The card's tile captions, in order.
QStringList tileCaptions();

} // namespace database_grant_texts
