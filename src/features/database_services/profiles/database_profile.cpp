/*
 * Converts database profiles, their SSH tunnels and groups to and from JSON, and holds the table
 * of engine names and default ports. A profile has two forms: the public one leaves out passwords,
 * the key passphrase, schedules, saved queries and history, and the vault form is the public one
 * with these added. Reading follows the same layering, with fromVaultJson taking the secrets out
 * and handing them to fromPublicJson. The readers are lenient and replace most missing or
 * malformed values with defaults, so a new field has to be added to both the reading and the
 * writing side.
 */
#include "features/database_services/profiles/database_profile.h"

#include "core/json_read.h"

#include <QJsonArray>

#include <cmath>

namespace database_engine {

namespace {
// One engine's fixed facts: wire is the name stored in JSON and label the one for display.
struct Entry {
    DatabaseEngine engine;
    const char *wire;
    const char *label;
    int port; // 0: none
};
// Rows are found by position, so each must stand at the index equal to its enumerator's numeric
// value. Adding or moving an engine means changing the enum and this table together.
constexpr Entry kEntries[] = {
    {DatabaseEngine::mysql, "mysql", "MySQL", 3306},
    {DatabaseEngine::postgresql, "postgresql", "PostgreSQL", 5432},
    {DatabaseEngine::oracle, "oracle", "Oracle", 1521},
    {DatabaseEngine::sqlServer, "sql_server", "SQL Server", 1433},
    {DatabaseEngine::sqlite, "sqlite", "SQLite", 0},
    {DatabaseEngine::redis, "redis", "Redis", 6379},
    {DatabaseEngine::mongodb, "mongodb", "MongoDB", 27017},
};
// There is no range check, so the engine must be one of the table's rows.
const Entry &entry(DatabaseEngine engine)
{
    return kEntries[static_cast<int>(engine)];
}
} // namespace

// This name is written into profiles and matched by fromWireName; if one is changed, profiles
// already stored with the old name read as MySQL.
QString wireName(DatabaseEngine engine)
{
    return QLatin1String(entry(engine).wire);
}

QString label(DatabaseEngine engine)
{
    return QLatin1String(entry(engine).label);
}

// The table's 0 turns into no value, which is the case for SQLite.
std::optional<int> defaultPort(DatabaseEngine engine)
{
    const int port = entry(engine).port;
    return port ? std::optional<int>(port) : std::nullopt;
}

// Every value is text, including numbers and booleans. These are not merged in when a profile is
// read from JSON.
QMap<QString, QString> defaultParameters(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        return {{"database", ""}};
    case DatabaseEngine::postgresql:
        return {{"database", "postgres"}, {"connectTimeout", "10"}, {"queryTimeout", "600"}};
    case DatabaseEngine::oracle:
        return {{"service", "FREEPDB1"}};
    case DatabaseEngine::sqlServer:
        return {{"database", "master"}, {"encrypt", "true"}, {"trustServerCertificate", "true"}, {"tlsmin", "1.2"}};
    case DatabaseEngine::sqlite:
        return {};
    case DatabaseEngine::redis:
        return {{"db", "0"}, {"tls", "false"}};
    case DatabaseEngine::mongodb:
        return {{"database", "test"}, {"authSource", "admin"}, {"tls", "false"}, {"directConnection", "true"}};
    }
    return {};
}

// The match is exact and case-sensitive; an absent or unknown name falls back to MySQL instead of
// failing.
DatabaseEngine fromWireName(const std::optional<QString> &name)
{
    for (const Entry &candidate : kEntries) {
        if (name && *name == QLatin1String(candidate.wire))
            return candidate.engine;
    }
    return DatabaseEngine::mysql;
}

} // namespace database_engine

namespace {

using database_lists::isoText;

// An integer as it is, else the text parsed as a decimal integer, else the fallback.
qint64 readInt(const QJsonValue &value, qint64 fallback)
{
    // NaN is equal to nothing, itself included, so a value that is no number cannot pass the
    // whole-number test. 22.0 is returned as 22, while 22.5 goes on to the text parse.
    const double number = value.toDouble(std::nan(""));
    if (value.isDouble() && std::trunc(number) == number)
        return static_cast<qint64>(number);
    bool ok = false;
    const qint64 parsed = json::textOf(value).toLongLong(&ok);
    return ok ? parsed : fallback;
}

// An absent key stays without a value, but one that is present and unreadable becomes 0, so
// callers can tell the two apart.
std::optional<qint64> intOrNone(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return json::isAbsent(value) ? std::nullopt : std::optional<qint64>(readInt(value, 0));
}

// A missing or unreadable date becomes the current time, so reading the same JSON twice can give
// different dates.
QDateTime readDate(const QJsonValue &value)
{
    return database_lists::parseIso(value).value_or(QDateTime::currentDateTime());
}

// Anything but an array gives an empty list; elements keep their order and are turned into text.
QStringList readStringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &element : value.toArray())
        list.append(json::textOf(element));
    return list;
}

// A null value is kept as the word null, so its key is not lost. Anything but an object gives an
// empty map.
QMap<QString, QString> readStringMap(const QJsonValue &value)
{
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().isNull() ? QStringLiteral("null") : json::textOf(it.value()));
    return map;
}

QJsonObject mapToJson(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Works for any item type whose toJson result a QJsonArray accepts, and keeps the list's order.
template <typename T>
QJsonArray listToJson(const QList<T> &list)
{
    QJsonArray array;
    for (const T &item : list)
        array.append(item.toJson());
    return array;
}

QJsonValue orNull(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The password and passphrase come in as arguments and are not looked up in the JSON, so the same
// reader serves the public and the vault form.
DatabaseSshTunnel DatabaseSshTunnel::fromPublicJson(const QJsonObject &json, std::optional<QString> password,
                                                    std::optional<QString> passphrase)
{
    DatabaseSshTunnel tunnel;
    // Only a JSON true enables the tunnel; the text "true" or the number 1 leaves it off.
    tunnel.enabled = json.value(QStringLiteral("enabled")) == QJsonValue(true);
    tunnel.host = json::optString(json, QStringLiteral("host")).value_or(QString());
    // 22 is used both when the port is missing and when it cannot be read.
    tunnel.port = static_cast<int>(readInt(json.value(QStringLiteral("port")), 22));
    tunnel.username = json::optString(json, QStringLiteral("username")).value_or(QString());
    // Any value other than exactly privateKey, a missing one included, means password login.
    tunnel.authMethod = json.value(QStringLiteral("auth_method")) == QJsonValue(QStringLiteral("privateKey"))
        ? DatabaseSshAuthMethod::privateKey
        : DatabaseSshAuthMethod::password;
    tunnel.privateKeyPath = json::optString(json, QStringLiteral("private_key_path"));
    tunnel.password = std::move(password);
    tunnel.privateKeyPassphrase = std::move(passphrase);
    return tunnel;
}

// Leaves out both secrets but does write the path of the private key.
QJsonObject DatabaseSshTunnel::toPublicJson() const
{
    return {{QStringLiteral("enabled"), enabled},
            {QStringLiteral("host"), host},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), username},
            {QStringLiteral("auth_method"), authMethod == DatabaseSshAuthMethod::privateKey
                                                ? QStringLiteral("privateKey")
                                                : QStringLiteral("password")},
            {QStringLiteral("private_key_path"), json::orNull(privateKeyPath)}};
}

// Builds on the public form, so a field added there reaches the vault as well. Absent secrets are
// written as null.
QJsonObject DatabaseSshTunnel::toVaultJson() const
{
    QJsonObject json = toPublicJson();
    json.insert(QStringLiteral("password"), json::orNull(password));
    json.insert(QStringLiteral("private_key_passphrase"), json::orNull(privateKeyPassphrase));
    return json;
}

// Takes the secrets as arguments and leaves schedules, saved queries and history empty, since only
// the vault form carries them.
DatabaseProfile DatabaseProfile::fromPublicJson(const QJsonObject &json, std::optional<QString> password,
                                                std::optional<QString> tunnelPassword,
                                                std::optional<QString> tunnelPassphrase)
{
    DatabaseProfile profile;
    // The engine has to be read before the port, whose default depends on it.
    profile.engine = database_engine::fromWireName(json::optString(json, QStringLiteral("engine")));
    profile.id = json::optString(json, QStringLiteral("id")).value_or(QString());
    profile.name = json::optString(json, QStringLiteral("name")).value_or(QString());
    profile.host = json::optString(json, QStringLiteral("host")).value_or(QString());
    profile.username = json::optString(json, QStringLiteral("username")).value_or(QString());
    profile.description = json::optString(json, QStringLiteral("description")).value_or(QString());
    const QJsonValue port = json.value(QStringLiteral("port"));
    // An absent port takes the engine's default, so a PostgreSQL profile gets 5432 and a SQLite
    // one none. A port that is present but unreadable becomes 0, not the default.
    profile.port = json::isAbsent(port) ? database_engine::defaultPort(profile.engine)
                                : std::optional<int>(static_cast<int>(readInt(port, 0)));
    profile.databaseFile = json::optString(json, QStringLiteral("database_file"));
    profile.password = std::move(password);
    profile.parameters = readStringMap(json.value(QStringLiteral("parameters")));
    profile.initQueries = readStringList(json.value(QStringLiteral("init_queries")));
    profile.activeSchemas = readStringList(json.value(QStringLiteral("active_schemas")));
    const QJsonValue tunnel = json.value(QStringLiteral("ssh_tunnel"));
    // Without a tunnel object the profile has no tunnel, and the two tunnel secrets passed in are
    // dropped.
    if (tunnel.isObject())
        profile.sshTunnel = DatabaseSshTunnel::fromPublicJson(tunnel.toObject(), std::move(tunnelPassword),
                                                              std::move(tunnelPassphrase));
    profile.createdAt = readDate(json.value(QStringLiteral("created_at")));
    profile.lastOpenedAt = readDate(json.value(QStringLiteral("last_opened_at")));
    // As with the tunnel's switch, only a JSON true counts.
    profile.isShared = json.value(QStringLiteral("is_shared")) == QJsonValue(true);
    profile.accessId = intOrNone(json, QStringLiteral("access_id"));
    profile.projectId = intOrNone(json, QStringLiteral("project_id"));
    profile.groupId = intOrNone(json, QStringLiteral("group_id"));
    profile.projectName = json::optString(json, QStringLiteral("project_name"));
    profile.accessRole = json::optString(json, QStringLiteral("access_role"));
    profile.groupName = json::optString(json, QStringLiteral("group_name"));
    profile.groupColor = json::optString(json, QStringLiteral("group_color"));
    // A missing value or one that is no object gives an empty object, so permissions can be
    // compared without a null case.
    profile.accessPermissions = json.value(QStringLiteral("access_permissions")).toObject();
    return profile;
}

// Secrets sit next to the public fields, with the tunnel's inside its own object, so one JSON
// object serves both this lookup and fromPublicJson.
DatabaseProfile DatabaseProfile::fromVaultJson(const QJsonObject &json, const VaultOverrides &overrides)
{
    const QJsonValue tunnelValue = json.value(QStringLiteral("ssh_tunnel"));
    const QJsonObject tunnel = tunnelValue.toObject();
    const bool hasTunnel = tunnelValue.isObject();
    DatabaseProfile profile =
        fromPublicJson(json, json::optString(json, QStringLiteral("password")),
                       hasTunnel ? json::optString(tunnel, QStringLiteral("password")) : std::nullopt,
                       hasTunnel ? json::optString(tunnel, QStringLiteral("private_key_passphrase")) : std::nullopt);
    // These three lists are read here because fromPublicJson does not touch them.
    profile.exportSchedules = database_lists::readSchedules(json.value(QStringLiteral("export_schedules")));
    profile.savedQueries = database_lists::readSavedQueries(json.value(QStringLiteral("saved_queries")));
    profile.queryHistory = database_lists::readHistory(json.value(QStringLiteral("query_history")));
    // The overrides are applied last so that they win over the values in the JSON. The update time
    // has no field of its own and replaces lastOpenedAt.
    if (overrides.id)
        profile.id = *overrides.id;
    if (overrides.createdAt)
        profile.createdAt = *overrides.createdAt;
    if (overrides.updatedAt)
        profile.lastOpenedAt = *overrides.updatedAt;
    return profile;
}

// The local using declaration hides the file's own orNull, which is why the int port needs the ::
// prefix. Missing optional values are written as null, so every key is present in the result.
QJsonObject DatabaseProfile::toPublicJson() const
{
    using json::orNull;
    return {{QStringLiteral("id"), id},
            {QStringLiteral("engine"), database_engine::wireName(engine)},
            {QStringLiteral("name"), name},
            {QStringLiteral("host"), host},
            {QStringLiteral("port"), ::orNull(port)},
            {QStringLiteral("database_file"), orNull(databaseFile)},
            {QStringLiteral("username"), username},
            {QStringLiteral("description"), description},
            {QStringLiteral("parameters"), mapToJson(parameters)},
            {QStringLiteral("init_queries"), QJsonArray::fromStringList(initQueries)},
            {QStringLiteral("ssh_tunnel"), sshTunnel ? QJsonValue(sshTunnel->toPublicJson()) : QJsonValue()},
            {QStringLiteral("active_schemas"), QJsonArray::fromStringList(activeSchemas)},
            {QStringLiteral("created_at"), isoText(createdAt)},
            {QStringLiteral("last_opened_at"), isoText(lastOpenedAt)},
            {QStringLiteral("is_shared"), isShared},
            {QStringLiteral("access_id"), orNull(accessId)},
            {QStringLiteral("project_id"), orNull(projectId)},
            {QStringLiteral("project_name"), orNull(projectName)},
            {QStringLiteral("access_role"), orNull(accessRole)},
            {QStringLiteral("group_id"), orNull(groupId)},
            {QStringLiteral("group_name"), orNull(groupName)},
            {QStringLiteral("group_color"), orNull(groupColor)},
            {QStringLiteral("access_permissions"), accessPermissions}};
}

// Mirrors fromVaultJson: what is added here is what that method reads beyond the public form.
QJsonObject DatabaseProfile::toVaultJson() const
{
    QJsonObject json = toPublicJson();
    json.insert(QStringLiteral("password"), json::orNull(password));
    // Inserting under an existing key replaces it, so the public tunnel object gives way to the
    // one with its secrets.
    json.insert(QStringLiteral("ssh_tunnel"), sshTunnel ? QJsonValue(sshTunnel->toVaultJson()) : QJsonValue());
    json.insert(QStringLiteral("export_schedules"), listToJson(exportSchedules));
    json.insert(QStringLiteral("saved_queries"), listToJson(savedQueries));
    json.insert(QStringLiteral("query_history"), listToJson(queryHistory));
    return json;
}

// SQLite shows its file path; other engines show user@host:port, leaving out the parts that are
// not set. Host " db1 ", port 5432 and user "app" give app@db1:5432, and without a user db1:5432.
QString DatabaseProfile::addressLabel() const
{
    if (engine == DatabaseEngine::sqlite)
        return databaseFile.value_or(QString()).trimmed();
    QString endpoint = host.trimmed();
    if (port)
        endpoint += QLatin1Char(':') + QString::number(*port);
    const QString user = username.trimmed();
    return user.isEmpty() ? endpoint : user + QLatin1Char('@') + endpoint;
}

// The id is read as a required integer, while name and color have fallbacks; a missing color
// becomes #6366f1.
DatabaseGroup DatabaseGroup::fromJson(const QJsonObject &json)
{
    return {json::requireInteger(json, QStringLiteral("id")), json::textOr(json, QStringLiteral("name")),
            json::textOr(json, QStringLiteral("color"), QStringLiteral("#6366f1"))};
}

// Writes the same three keys that fromJson reads.
QJsonObject DatabaseGroup::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}
