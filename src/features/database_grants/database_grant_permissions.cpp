#include "features/database_grants/database_grant_permissions.h"

#include "features/database_services/profiles/database_profile.h"
#include "l10n/localization_scope.h"

#include <QHash>

namespace database_grants {

namespace {

struct FlagText {
    const char *flag;
    const char *description;
};

constexpr FlagText kFlagTexts[] = {
    {"allow_metadata", "View metadata and structure"},
    {"allow_read", "Browse and read data"},
    {"allow_query_editor", "Use query editor"},
    {"allow_write", "Insert, update, and delete data"},
    {"allow_ddl", "Create, alter, and drop objects"},
    {"allow_security", "Manage users and permissions"},
    {"allow_import", "Import CSV"},
    {"allow_export", "Copy and export results"},
    {"allow_backup", "Backup database"},
    {"allow_restore", "Restore database"},
    {"allow_scheduled_exports", "Create scheduled exports"},
    {"allow_jobs", "Create or manage database jobs"},
    {"allow_ai", "Use AI Assistant"},
    {"allow_ai_sample_rows", "Send sample rows to AI"},
};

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

QString fixedRoleLabel(const QString &role)
{
    static const QHash<QString, QString> labels{{QStringLiteral("analyst"), QStringLiteral("Analyst")},
                                                {QStringLiteral("developer"), QStringLiteral("Developer")},
                                                {QStringLiteral("operator"), QStringLiteral("Operator")},
                                                {QStringLiteral("admin"), QStringLiteral("Database Admin")}};
    return labels.value(role, QStringLiteral("Viewer"));
}

const QStringList &permissionFlags()
{
    static const QStringList flags = [] {
        QStringList list;
        for (const FlagText &text : kFlagTexts)
            list.append(QLatin1String(text.flag));
        return list;
    }();
    return flags;
}

QString flagDescription(const QString &flag)
{
    for (const FlagText &text : kFlagTexts) {
        if (flag == QLatin1String(text.flag))
            return QString::fromLatin1(text.description);
    }
    return flag;
}

bool enforcedByServer(const QString &flag)
{
    return flag == kRead || flag == kWrite || flag == QLatin1String("allow_ddl") ||
           flag == QLatin1String("allow_security");
}

const QList<PermissionGroup> &permissionGroups()
{
    static const QList<PermissionGroup> groups{
        {QStringLiteral("Data access"),
         {QStringLiteral("allow_metadata"), kRead, QStringLiteral("allow_query_editor"), kWrite}},
        {QStringLiteral("Database administration"),
         {QStringLiteral("allow_ddl"), QStringLiteral("allow_security"), QStringLiteral("allow_backup"),
          QStringLiteral("allow_restore"), QStringLiteral("allow_jobs")}},
        {QStringLiteral("Import and export"), {kImport, kExport, kScheduled}},
        {QStringLiteral("AI Assistant"), {kAi, kSampleRows}},
    };
    return groups;
}

QJsonObject roleDefaults(const QString &role)
{
    const bool writes =
        role == QLatin1String("developer") || role == QLatin1String("operator") || role == QLatin1String("admin");
    const bool ddl = role == QLatin1String("operator") || role == QLatin1String("admin");
    QJsonObject defaults;
    for (const QString &flag : permissionFlags())
        defaults.insert(flag, false);
    defaults.insert(QStringLiteral("allow_metadata"), true);
    defaults.insert(kRead, true);
    defaults.insert(QStringLiteral("allow_query_editor"), role != QLatin1String("viewer"));
    defaults.insert(kWrite, writes);
    defaults.insert(QStringLiteral("allow_ddl"), ddl);
    defaults.insert(QStringLiteral("allow_security"), role == QLatin1String("admin"));
    return defaults;
}

QJsonObject grantPermissions(const QJsonObject &grant)
{
    const QJsonValue value = grant.contains(QStringLiteral("permissions"))
                                 ? grant.value(QStringLiteral("permissions"))
                                 : grant.value(QStringLiteral("permissions_json"));
    return value.isObject() ? value.toObject() : QJsonObject();
}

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
    return permissions.value(flag) == QJsonValue(true);
}

void setPermission(QJsonObject &permissions, const QString &flag, bool value)
{
    permissions.insert(flag, value);
    const auto set = [&permissions](const QString &other, bool on) { permissions.insert(other, on); };
    if (flag == kWrite && value)
        set(kRead, true);
    if (flag == kWrite && !value)
        set(kImport, false);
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
    if (flag == kRead && !value) {
        set(kWrite, false);
        set(kImport, false);
    }
    if (flag == kExport && !value)
        set(kScheduled, false);
}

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
    if (!matchesRole(role, permissions))
        return QStringLiteral("Custom permissions");
    static const QHash<QString, QString> summaries{
        {QStringLiteral("analyst"), QStringLiteral("Read and query")},
        {QStringLiteral("developer"), QStringLiteral("Read and write")},
        {QStringLiteral("operator"), QStringLiteral("Read, write, and manage objects")},
        {QStringLiteral("admin"), QStringLiteral("Read, write, and manage security")}};
    return summaries.value(role, QStringLiteral("Read only"));
}

QString permissionTooltip(const QJsonObject &permissions)
{
    QStringList lines;
    for (const QString &flag : permissionFlags()) {
        if (flagOn(permissions, flag))
            lines.append(flagDescription(flag));
    }
    return lines.isEmpty() ? QStringLiteral("No permissions enabled.") : lines.join(QLatin1Char('\n'));
}

QString dataAccessSummary(const QJsonObject &permissions)
{
    if (flagOn(permissions, kWrite))
        return QStringLiteral("Read and write");
    return flagOn(permissions, kRead) ? QStringLiteral("Read only") : QStringLiteral("No data access");
}

QString objectsSummary(const QJsonObject &permissions)
{
    return flagOn(permissions, QStringLiteral("allow_ddl")) ? QStringLiteral("Create and modify")
                                                            : QStringLiteral("View only");
}

QString importExportSummary(const QJsonObject &permissions)
{
    const bool import = flagOn(permissions, kImport);
    const bool exports = flagOn(permissions, kExport);
    if (import && exports)
        return QStringLiteral("Import and export");
    if (import)
        return QStringLiteral("Import only");
    return exports ? QStringLiteral("Export only") : QStringLiteral("Off");
}

QString assistantSummary(const QJsonObject &permissions)
{
    return flagOn(permissions, kAi) ? QStringLiteral("Allowed") : QStringLiteral("Off");
}

QString engineName(const QString &wireName)
{
    if (wireName.isEmpty())
        return QStringLiteral("Database");
    const DatabaseEngine engine = database_engine::fromWireName(wireName);
    return database_engine::wireName(engine) == wireName ? database_engine::label(engine) : wireName;
}

} // namespace database_grants
