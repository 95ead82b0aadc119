/*
 * Reads the text fields of a grant record and chooses the wording and buttons that go with its
 * status. The field readers supply a default where a value is missing, and the functions that take
 * a status expect the result of status(). Failure texts from provisioning are sorted into kinds by
 * the words they contain. Nothing is cached, so each call uses the current localization.
 */
#include "features/database_grants/database_grant_texts.h"

#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

#include <QStringList>

namespace database_grant_texts {

namespace {

QString textValue(const QJsonObject &grant, const char *key)
{
    const QJsonValue value = grant.value(QLatin1String(key));
    // Other types go through QVariant: the number 42 reads as "42", while a missing key or a null
    // gives an empty text, which callers replace with their own default.
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// A plain substring search, case-sensitive, so both the text and the words must already be in
// lower case.
bool containsAny(const QString &lower, const QStringList &words)
{
    for (const QString &word : words) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

} // namespace

QString status(const QJsonObject &grant)
{
    const QJsonValue value = grant.value(QStringLiteral("status"));
    // A missing or non-text status is treated as a failed verification, which leads to the verify
    // button. An empty string is still text and passes through unchanged.
    return value.isString() ? value.toString() : QStringLiteral("verification_failed");
}

QString statusTitle(const QString &status)
{
    // The second argument is the title handed over as the fallback for this kind of grant.
    return project_records::accessStatusTitle(status, l10n().databaseAccessNeedsAttention());
}

QString statusDescription(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("active"))
        return t.databaseAccessReadyDescription();
    if (status == QLatin1String("disabled"))
        return t.databaseAccessDisabledDescription();
    if (status == QLatin1String("verification_failed"))
        return t.databaseAccessVerificationFailedDescription();
    if (status == QLatin1String("provisioning_failed"))
        return t.databaseAccessProvisioningFailedDescription();
    return t.databaseAccessReviewDescription();
}

// Every status other than "active" and "disabled", unknown ones included, gets the repair step.
QString nextStep(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("active"))
        return t.nextStepVerifyManagedDatabase();
    if (status == QLatin1String("disabled"))
        return t.nextStepShareAccessAgain();
    // Only the status is known here, so the general word for a database fills the place of an
    // engine name.
    return t.nextStepRepairManagedProtocol(t.database());
}

QString label(const QJsonObject &grant)
{
    const QString text = textValue(grant, "database_label");
    return text.isEmpty() ? l10n().database() : text;
}

// Differs from label() only in the fallback: inside a question an unnamed grant reads as "this
// database", not as a bare noun.
QString confirmLabel(const QJsonObject &grant)
{
    const QString text = textValue(grant, "database_label");
    return text.isEmpty() ? l10n().thisDatabase() : text;
}

QString accountName(const QJsonObject &grant)
{
    return textValue(grant, "database_username");
}

// Only an empty role becomes "viewer"; an unknown one is returned as stored, and the card relies
// on that to show it.
QString role(const QJsonObject &grant)
{
    const QString text = textValue(grant, "role");
    return text.isEmpty() ? QStringLiteral("viewer") : text;
}

GrantButtons buttons(const QString &status)
{
    const bool active = status == QLatin1String("active");
    const bool disabled = status == QLatin1String("disabled");
    // "active" gives verify, edit and unshare; "disabled" gives share alone; anything else gives
    // verify alone. Designated initialisers must follow the order in which GrantButtons declares
    // its members.
    return {.share = disabled, .verify = !disabled, .edit = active, .unshare = active};
}

// Sorts by substring, so "ERROR: Permission denied" becomes MissingRights and "Login failed for
// user" becomes SavedCredential.
ProvisionFailure provisionFailure(const QString &text)
{
    const QString lower = text.toLower();
    // Tested before the credential words, so a text that contains both "authentication" and "not
    // authorized" counts as missing rights.
    if (containsAny(lower, {QStringLiteral("permission"), QStringLiteral("privilege"), QStringLiteral("not authorized"),
                            QStringLiteral("noperm")}))
        return ProvisionFailure::MissingRights;
    if (containsAny(lower, {QStringLiteral("authentication"), QStringLiteral("login failed"),
                            QStringLiteral("invalid password")}))
        return ProvisionFailure::SavedCredential;
    return ProvisionFailure::Other;
}

QString missingRightsMessage()
{
    return l10n().databaseMissingRights();
}

QString editTitle()
{
    return l10n().editDatabaseAccess();
}

QString permissionsTitle()
{
    return l10n().databasePermissionsTitle();
}

QString permissionsSubtitle(const QString &role)
{
    return l10n().configureRolePermissions(role);
}

QString auditTitle()
{
    return l10n().databaseAuditLogTitle();
}

QString noAuditEvents()
{
    return l10n().noDatabaseAuditEvents();
}

QString auditCopied()
{
    return l10n().databaseAuditCopied();
}

QString allDatabasesShared()
{
    return l10n().allDatabasesAlreadyShared();
}

QString addServerDatabaseFirst()
{
    return l10n().addServerDatabaseFirst();
}

// Only "disable" is told apart; any other action gets the question about sharing again.
QString statusQuestion(const QJsonObject &grant, const QString &action)
{
    if (action == QLatin1String("disable"))
        return l10n().databaseUnshareQuestion(confirmLabel(grant));
    return l10n().databaseShareAgainQuestion(confirmLabel(grant));
}

QString revokeQuestion(const QJsonObject &grant)
{
    return l10n().databaseRevokeQuestion(confirmLabel(grant), accountName(grant));
}

QString verifySubtitle(const QJsonObject &grant)
{
    return l10n().hostAsUser(label(grant), accountName(grant));
}

// The order is a contract with databaseGrantCard(), which reads these six by index: inserting one
// in the middle would shift the later captions onto the wrong values.
QStringList tileCaptions()
{
    const AppLocalizations &t = l10n();
    return {t.tileDatabaseAccount(), t.tileAppRole(),      t.tileDataAccess(),
            t.tileDatabaseObjects(), t.tileImportExport(), t.aiAssistant()};
}

} // namespace database_grant_texts
