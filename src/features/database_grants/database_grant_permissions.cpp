/*
 * Defines what the permission flags mean and derives everything else from one table of them. The
 * table gives the flag order, and role defaults, completion, role matching and tooltips all walk
 * that order. A permission map is a plain JSON object: it comes out of a grant or from a role's
 * defaults, is changed through setPermission() so that dependent flags stay consistent, and is
 * then turned into summaries. Missing flags count as off throughout, and texts are looked up in
 * the current localization at each call.
 */
#include "features/database_grants/database_grant_permissions.h"

#include "features/database_services/profiles/database_profile.h"
#include "l10n/localization_scope.h"

namespace database_grants {

namespace {

// Pairs a flag with a pointer to the getter of its description, not with the text itself, so the
// constant table can exist before any localization is chosen.
struct FlagText {
    const char *flag;
    QString (AppLocalizations::*description)() const;
};

// The row order is the order of permissionFlags(). A new flag needs a row here to take part in
// defaults, role matching and tooltips, and a separate entry in permissionGroups() to belong to a
// group.
constexpr FlagText kFlagTexts[] = {
    {"allow_metadata", &AppLocalizations::flagViewMetadata},
    {"allow_read", &AppLocalizations::flagBrowseData},
    {"allow_query_editor", &AppLocalizations::flagQueryEditor},
    {"allow_write", &AppLocalizations::flagWriteData},
    {"allow_ddl", &AppLocalizations::flagManageObjects},
    {"allow_security", &AppLocalizations::flagManageSecurity},
    {"allow_import", &AppLocalizations::flagImportCsv},
    {"allow_export", &AppLocalizations::flagExportResults},
    {"allow_backup", &AppLocalizations::flagBackupDatabase},
    {"allow_restore", &AppLocalizations::flagRestoreDatabase},
    {"allow_scheduled_exports", &AppLocalizations::flagScheduledExports},
    {"allow_jobs", &AppLocalizations::flagDatabaseJobs},
    {"allow_ai", &AppLocalizations::flagUseAssistant},
    {"allow_ai_sample_rows", &AppLocalizations::flagSendSampleRows},
};

// These strings are built during static initialisation, so code that uses them should not be
// called from the static initialisers of another source file.
const QString kRead = QStringLiteral("allow_read");
const QString kWrite = QStringLiteral("allow_write");
const QString kImport = QStringLiteral("allow_import");
const QString kExport = QStringLiteral("allow_export");
const QString kScheduled = QStringLiteral("allow_scheduled_exports");
const QString kAi = QStringLiteral("allow_ai");
const QString kSampleRows = QStringLiteral("allow_ai_sample_rows");

} // namespace

const QStringList &roles()
{
    static const QStringList list{QStringLiteral("viewer"), QStringLiteral("analyst"), QStringLiteral("developer"),
                                  QStringLiteral("operator"), QStringLiteral("admin")};
    return list;
}

// "viewer" and any unknown name fall through to the viewer label; a caller that must tell them
// apart checks roles() first.
QString roleLabel(const QString &role)
{
    const AppLocalizations &t = l10n();
    if (role == QLatin1String("analyst"))
        return t.analyst();
    if (role == QLatin1String("developer"))
        return t.developer();
    if (role == QLatin1String("operator"))
        return t.operator_();
    if (role == QLatin1String("admin"))
        return t.databaseAdmin();
    return t.viewer();
}

const QStringList &permissionFlags()
{
    // The lambda runs once, on the first call, and the list is then shared; returning a reference
    // is sound because the static lives until the program ends.
    static const QStringList flags = [] {
        QStringList list;
        for (const FlagText &text : kFlagTexts)
            list.append(QLatin1String(text.flag));
        return list;
    }();
    return flags;
}

// An unknown flag comes back as its own name. The parentheses around the member pointer expression
// are required, since a call binds more tightly than the .* operator.
QString flagDescription(const QString &flag)
{
    for (const FlagText &text : kFlagTexts) {
        if (flag == QLatin1String(text.flag))
            return (l10n().*text.description)();
    }
    return flag;
}

// An unknown flag gives false and so counts as one that only the app applies.
bool enforcedByServer(const QString &flag)
{
    return flag == kRead || flag == kWrite || flag == QLatin1String("allow_ddl") ||
           flag == QLatin1String("allow_security");
}

// Built anew on each call because the headings are translated. The groups hold 4, 5, 3 and 2
// flags, which places each of the fourteen exactly once.
QList<PermissionGroup> permissionGroups()
{
    const AppLocalizations &t = l10n();
    return {
        {t.tileDataAccess(),
         {QStringLiteral("allow_metadata"), kRead, QStringLiteral("allow_query_editor"), kWrite}},
        {t.databaseAdministrationGroup(),
         {QStringLiteral("allow_ddl"), QStringLiteral("allow_security"), QStringLiteral("allow_backup"),
          QStringLiteral("allow_restore"), QStringLiteral("allow_jobs")}},
        {t.importAndExportGroup(), {kImport, kExport, kScheduled}},
        {t.aiAssistant(), {kAi, kSampleRows}},
    };
}

// Each step up adds rights: viewer has 2 flags on, analyst 3, developer 4, operator 5 and admin 6.
// For "developer", writes is true and ddl false, which leaves metadata, read, query editor and
// write on.
QJsonObject roleDefaults(const QString &role)
{
    const bool writes =
        role == QLatin1String("developer") || role == QLatin1String("operator") || role == QLatin1String("admin");
    const bool ddl = role == QLatin1String("operator") || role == QLatin1String("admin");
    QJsonObject defaults;
    // Everything starts off and the inserts below replace single values. Import, export, backup,
    // restore, scheduled exports, jobs and both assistant flags are not touched again, so they
    // stay off even for admin.
    for (const QString &flag : permissionFlags())
        defaults.insert(flag, false);
    defaults.insert(QStringLiteral("allow_metadata"), true);
    defaults.insert(kRead, true);
    // Tested against "viewer" alone, so an unknown role gets the same defaults as "analyst".
    defaults.insert(QStringLiteral("allow_query_editor"), role != QLatin1String("viewer"));
    defaults.insert(kWrite, writes);
    defaults.insert(QStringLiteral("allow_ddl"), ddl);
    defaults.insert(QStringLiteral("allow_security"), role == QLatin1String("admin"));
    return defaults;
}

QJsonObject grantPermissions(const QJsonObject &grant)
{
    // The mere presence of "permissions" decides, not its type: a null there gives an empty map
    // and "permissions_json" is not consulted. Text that holds JSON is not parsed either.
    const QJsonValue value = grant.contains(QStringLiteral("permissions"))
                                 ? grant.value(QStringLiteral("permissions"))
                                 : grant.value(QStringLiteral("permissions_json"));
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Works on its own copy, so the caller's map stays as it was. A value already present is kept,
// even one that is not a boolean.
QJsonObject withEveryFlag(QJsonObject permissions)
{
    for (const QString &flag : permissionFlags()) {
        if (!permissions.contains(flag))
            permissions.insert(flag, false);
    }
    return permissions;
}

bool flagOn(const QJsonObject &permissions, const QString &flag)
{
    // Compares with a JSON true instead of converting, so a missing key, the number 1 and the text
    // "true" all count as off.
    return permissions.value(flag) == QJsonValue(true);
}

// Switching a flag on pulls in what it needs, and switching it off drops what depends on it. From
// an empty map, import on gives import, read and write; read off then clears all three.
void setPermission(QJsonObject &permissions, const QString &flag, bool value)
{
    permissions.insert(flag, value);
    // Writes straight to the map instead of calling setPermission() again, so nothing cascades:
    // each branch has to list every flag it affects, including indirect ones.
    const auto set = [&permissions](const QString &other, bool on) { permissions.insert(other, on); };
    if (flag == kWrite && value)
        set(kRead, true);
    if (flag == kWrite && !value)
        set(kImport, false);
    // Read is set here as well because turning write on through the helper does not run the rule
    // that write needs read.
    if (flag == kImport && value) {
        set(kRead, true);
        set(kWrite, true);
    }
    if (flag == kScheduled && value)
        set(kExport, true);
    if (flag == kSampleRows && value)
        set(kAi, true);
    if (flag == kAi && !value)
        set(kSampleRows, false);
    // Import is cleared here directly, since it depends on read through write and the rule for
    // write off does not run.
    if (flag == kRead && !value) {
        set(kWrite, false);
        set(kImport, false);
    }
    if (flag == kExport && !value)
        set(kScheduled, false);
}

// Both sides go through flagOn(), so a map that lacks a flag equals one that stores it as false.
// An empty map still matches no role, because metadata and read are on in each role's defaults.
bool matchesRole(const QString &role, const QJsonObject &permissions)
{
    const QJsonObject defaults = roleDefaults(role);
    for (const QString &flag : permissionFlags()) {
        if (flagOn(permissions, flag) != flagOn(defaults, flag))
            return false;
    }
    return true;
}

QString permissionSummary(const QString &role, const QJsonObject &permissions)
{
    const AppLocalizations &t = l10n();
    // Compared first, so the role's phrase appears only for its exact defaults: a viewer who also
    // has allow_export reads as custom permissions.
    if (!matchesRole(role, permissions))
        return t.customPermissions();
    if (role == QLatin1String("analyst"))
        return t.readAndQuery();
    if (role == QLatin1String("developer"))
        return t.readAndWrite();
    if (role == QLatin1String("operator"))
        return t.readWriteManageObjects();
    if (role == QLatin1String("admin"))
        return t.readWriteManageSecurity();
    return t.readOnlyAccess();
}

QString permissionTooltip(const QJsonObject &permissions)
{
    QStringList lines;
    for (const QString &flag : permissionFlags()) {
        if (flagOn(permissions, flag))
            lines.append(flagDescription(flag));
    }
    return lines.isEmpty() ? l10n().noPermissionsEnabled() : lines.join(QLatin1Char('\n'));
}

// Write is tested first and decides alone; read matters only when write is off.
QString dataAccessSummary(const QJsonObject &permissions)
{
    const AppLocalizations &t = l10n();
    if (flagOn(permissions, kWrite))
        return t.readAndWrite();
    return flagOn(permissions, kRead) ? t.readOnlyAccess() : t.noDataAccess();
}

QString objectsSummary(const QJsonObject &permissions)
{
    return flagOn(permissions, QStringLiteral("allow_ddl")) ? l10n().createAndModify() : l10n().objectsViewOnly();
}

// Only the two flags count: scheduled exports do not change the text.
QString importExportSummary(const QJsonObject &permissions)
{
    const AppLocalizations &t = l10n();
    const bool import = flagOn(permissions, kImport);
    const bool exports = flagOn(permissions, kExport);
    if (import && exports)
        return t.importAndExportGroup();
    if (import)
        return t.importOnly();
    return exports ? t.exportOnly() : t.switchOff();
}

QString assistantSummary(const QJsonObject &permissions)
{
    return flagOn(permissions, kAi) ? l10n().assistantAllowed() : l10n().switchOff();
}

QString engineName(const QString &wireName)
{
    if (wireName.isEmpty())
        return l10n().database();
    const DatabaseEngine engine = database_engine::fromWireName(wireName);
    // The round trip detects unknown engines: the label is used only when the parsed engine writes
    // back the very text that came in. Otherwise the stored text is shown, not the name of some
    // other engine.
    return database_engine::wireName(engine) == wireName ? database_engine::label(engine) : wireName;
}

} // namespace database_grants
