#include "features/database_grants/database_grant_texts.h"

#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

#include <QStringList>

namespace database_grant_texts {

namespace {

QString textValue(const QJsonObject &grant, const char *key)
{
    const QJsonValue value = grant.value(QLatin1String(key));
    return value.isString() ? value.toString() : value.toVariant().toString();
}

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
    return value.isString() ? value.toString() : QStringLiteral("verification_failed");
}

QString statusTitle(const QString &status)
{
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

QString nextStep(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("active"))
        return t.nextStepVerifyManagedDatabase();
    if (status == QLatin1String("disabled"))
        return t.nextStepShareAccessAgain();
    return t.nextStepRepairManagedProtocol(t.database());
}

QString label(const QJsonObject &grant)
{
    const QString text = textValue(grant, "database_label");
    return text.isEmpty() ? QStringLiteral("Database") : text;
}

QString confirmLabel(const QJsonObject &grant)
{
    const QString text = textValue(grant, "database_label");
    return text.isEmpty() ? QStringLiteral("this database") : text;
}

QString accountName(const QJsonObject &grant)
{
    return textValue(grant, "database_username");
}

QString role(const QJsonObject &grant)
{
    const QString text = textValue(grant, "role");
    return text.isEmpty() ? QStringLiteral("viewer") : text;
}

GrantButtons buttons(const QString &status)
{
    const bool active = status == QLatin1String("active");
    const bool disabled = status == QLatin1String("disabled");
    return {.share = disabled, .verify = !disabled, .edit = active, .unshare = active};
}

ProvisionFailure provisionFailure(const QString &text)
{
    const QString lower = text.toLower();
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
    return QStringLiteral("The saved database account can connect, but it cannot "
                          "create or manage member accounts. "
                          "Grant it user-management and privilege-delegation "
                          "rights, then try again.");
}

QString editTitle()
{
    return QStringLiteral("Edit Database Access");
}

QString permissionsTitle()
{
    return QStringLiteral("Database Permissions");
}

QString permissionsSubtitle(const QString &role)
{
    return QStringLiteral("Configure permissions for the ") + role + QStringLiteral(" role.");
}

QString auditTitle()
{
    return QStringLiteral("Database Audit Log");
}

QString noAuditEvents()
{
    return QStringLiteral("No database audit events found.");
}

QString auditCopied()
{
    return QStringLiteral("Database audit log copied as CSV.");
}

QString allDatabasesShared()
{
    return QStringLiteral("All available databases are already shared with this member. "
                          "Use the existing access cards to edit or re-enable access.");
}

QString addServerDatabaseFirst()
{
    return QStringLiteral("Add a server database before sharing access. SQLite "
                          "does not support managed users.");
}

QString ownerProfileUnavailable()
{
    return QStringLiteral("The owner database profile is unavailable.");
}

QString statusQuestion(const QJsonObject &grant, const QString &action)
{
    if (action == QLatin1String("disable"))
        return QStringLiteral("Unshare ") + confirmLabel(grant) +
               QStringLiteral("?\n\nThe managed database account will be disabled "
                              "and the member's open database "
                              "windows will close.");
    return QStringLiteral("Share ") + confirmLabel(grant) +
           QStringLiteral(" again?\n\nTarvex will use the saved database "
                          "authentication to enable the managed account.");
}

QString revokeQuestion(const QJsonObject &grant)
{
    return QStringLiteral("Revoke access to ") + confirmLabel(grant) +
           QStringLiteral("?\n\nThis permanently removes managed database account `") + accountName(grant) +
           QStringLiteral("` and deletes this project access grant. This action "
                          "cannot be undone.");
}

QString verifySubtitle(const QJsonObject &grant)
{
    return label(grant) + QStringLiteral(" as ") + accountName(grant);
}

QStringList tileCaptions()
{
    return {QStringLiteral("Database account"), QStringLiteral("App role"),        QStringLiteral("Data access"),
            QStringLiteral("Database objects"), QStringLiteral("Import / Export"), QStringLiteral("AI Assistant")};
}

} // namespace database_grant_texts
