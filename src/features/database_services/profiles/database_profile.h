/*
 * Defines the data model of a saved database connection: the engine, an optional SSH tunnel, the
 * connection fields, the workspace's lists, and the sharing and grouping data. A profile holds its
 * tunnel and lists by value, so the defaulted equality compares everything nested in it too. The
 * public readers take secrets as separate arguments, while the vault form carries them inside the
 * JSON. The profile store seals the vault form for upload, reads it back, and then lays the server
 * record's sharing and group fields over the result.
 */
#pragma once

#include "features/database_services/profiles/database_profile_lists.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

enum class DatabaseEngine { mysql, postgresql, oracle, sqlServer, sqlite, redis, mongodb };

namespace database_engine {
QString wireName(DatabaseEngine engine);
QString label(DatabaseEngine engine);
// The result can be empty, so callers must cope with an engine that has no default port.
std::optional<int> defaultPort(DatabaseEngine engine);
QMap<QString, QString> defaultParameters(DatabaseEngine engine);
// Exact wire names only; anything else is MySQL.
DatabaseEngine fromWireName(const std::optional<QString> &name);
} // namespace database_engine

enum class DatabaseSshAuthMethod { password, privateKey };

struct DatabaseSshTunnel {
    bool enabled = false;
    QString host = {};
    int port = 22;
    QString username = {};
    DatabaseSshAuthMethod authMethod = DatabaseSshAuthMethod::password;
    std::optional<QString> password = {};
    std::optional<QString> privateKeyPath = {};
    std::optional<QString> privateKeyPassphrase = {};

    static DatabaseSshTunnel fromPublicJson(const QJsonObject &json, std::optional<QString> password,
                                            std::optional<QString> passphrase);
    QJsonObject toPublicJson() const;
    QJsonObject toVaultJson() const;

    bool operator==(const DatabaseSshTunnel &) const = default;
};

// A saved database connection. The public form holds no secret; the vault form (sealed
// before upload) adds the passwords and the workspace's three lists. Readers are tolerant.
struct DatabaseProfile {
    QString id;
    DatabaseEngine engine = DatabaseEngine::mysql;
    QString name;
    QString host;
    std::optional<int> port;
    std::optional<QString> databaseFile;
    QString username;
    // None and an empty password are different values under the defaulted equality.
    std::optional<QString> password;
    QString description;
    QMap<QString, QString> parameters;
    QStringList initQueries;
    // No tunnel at all and a tunnel with enabled set to false are separate states and compare
    // unequal.
    std::optional<DatabaseSshTunnel> sshTunnel;
    QStringList activeSchemas;
    QList<DatabaseExportSchedule> exportSchedules;
    QList<DatabaseSavedQuery> savedQueries;
    QList<DatabaseQueryHistoryRecord> queryHistory;
    QDateTime createdAt;
    QDateTime lastOpenedAt;
    // The notifier's upsert keeps changes to a shared profile in local state and sends nothing to
    // the store.
    bool isShared = false;
    std::optional<qint64> accessId;
    std::optional<qint64> projectId;
    std::optional<QString> projectName;
    std::optional<QString> accessRole;
    // The store always replaces the three group fields from the server record, so a record without
    // a group clears them. The access and project fields above are replaced only when the record
    // has a value.
    std::optional<qint64> groupId;
    std::optional<QString> groupName;
    std::optional<QString> groupColor;
    QJsonObject accessPermissions;

    static DatabaseProfile fromPublicJson(const QJsonObject &json, std::optional<QString> password = std::nullopt,
                                          std::optional<QString> tunnelPassword = std::nullopt,
                                          std::optional<QString> tunnelPassphrase = std::nullopt);
    // The store fills these from the server record, which knows the id of a newly created profile.
    // A date that does not parse is passed as none.
    struct VaultOverrides {
        std::optional<QString> id;
        std::optional<QDateTime> createdAt;
        std::optional<QDateTime> updatedAt;
    };
    static DatabaseProfile fromVaultJson(const QJsonObject &json, const VaultOverrides &overrides = {});
    QJsonObject toPublicJson() const;
    QJsonObject toVaultJson() const;

    QString addressLabel() const;

    bool operator==(const DatabaseProfile &) const = default;
};

struct DatabaseGroup {
    qint64 id = 0;
    QString name;
    QString color = QStringLiteral("#6366f1");

    // Throws StateError("Invalid <key>.") for a missing id or a value of the wrong JSON type.
    static DatabaseGroup fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const DatabaseGroup &) const = default;
};
