#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The vocabulary of database grants: the five member roles, the fourteen
// permission flags with their descriptions and each role's defaults, the one
// set of dependency rules the dialogs toggle flags by, and the texts derived from a permission map.
namespace database_grants {

// viewer, analyst, developer, operator, admin.
const QStringList &roles();
// The role drop-downs' catalogue label.
QString roleLabel(const QString &role);

// The fourteen flags, in the order of checkboxes, tooltips and maps.
const QStringList &permissionFlags();
QString flagDescription(const QString &flag);
// Read, write, DDL and security become the managed account's privileges on the
// server; the other ten are applied by the member's app only.
bool enforcedByServer(const QString &flag);

struct PermissionGroup {
    QString heading;
    QStringList flags;
};
// The permissions dialog's four groups.
QList<PermissionGroup> permissionGroups();

// All fourteen flags: metadata and read always; the query editor unless exactly
// "viewer"; write from developer up, DDL from operator up, security for admin.
QJsonObject roleDefaults(const QString &role);
// "permissions", else "permissions_json", when it is an object; else an empty map.
QJsonObject grantPermissions(const QJsonObject &grant);
// The map with every missing flag added as false.
QJsonObject withEveryFlag(QJsonObject permissions);
// A flag is on only when it holds true.
bool flagOn(const QJsonObject &permissions, const QString &flag);

// Sets the flag, then keeps the map consistent: write needs read, import needs
// read and write, scheduled exports need export, sample rows need the assistant
// (each rule once, none triggers another).
void setPermission(QJsonObject &permissions, const QString &flag, bool value);

// Every flag on exactly when it is on in the role's defaults; other keys are ignored.
bool matchesRole(const QString &role, const QJsonObject &permissions);
QString permissionSummary(const QString &role, const QJsonObject &permissions);
// The descriptions of the flags that are on, one per line.
QString permissionTooltip(const QJsonObject &permissions);

// The card's tiles.
QString dataAccessSummary(const QJsonObject &permissions);
QString objectsSummary(const QJsonObject &permissions);
QString importExportSummary(const QJsonObject &permissions);
QString assistantSummary(const QJsonObject &permissions);

// "PostgreSQL" for "postgresql"...; "Database" for an empty text, another text unchanged.
QString engineName(const QString &wireName);

} // namespace database_grants
