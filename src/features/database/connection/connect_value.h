#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// Where an engine connection goes: host and port, or a database file (SQLite).
struct NetworkTarget {
    QString host;
    int port = 0;
    bool operator==(const NetworkTarget &) const = default;
};
struct DbFileTarget {
    QString dbFile;
    bool operator==(const DbFileTarget &) const = default;
};
using ConnectTarget = std::variant<NetworkTarget, DbFileTarget>;

QJsonObject connectTargetToJson(const ConnectTarget &target);
QString connectTargetText(const ConnectTarget &target);

enum class SshTunnelAuthMethod { password, privateKey };

struct SshTunnelConfig {
    bool enabled = false;
    QString host;
    int port = 22;
    QString user;
    SshTunnelAuthMethod authMethod = SshTunnelAuthMethod::password;
    std::optional<QString> password;
    std::optional<QString> privateKeyPath;
    std::optional<QString> privateKeyPassphrase;

    bool operator==(const SshTunnelConfig &) const = default;
    QJsonObject toJson() const;
    QString text() const;
};

// A key file without a password authenticates by key, whatever authMethod says.
SshTunnelAuthMethod resolveSshTunnelAuthMethod(const SshTunnelConfig &config);

// The parameters of one connection.
struct ConnectValue {
    QString name;
    ConnectTarget target = NetworkTarget{};
    QString user;
    QString password;
    QString description;
    QMap<QString, QString> parameters;
    QStringList initQueries;
    std::optional<SshTunnelConfig> sshTunnel;
    // Ours: the connection serves a shared profile and runs one statement per call.
    bool oneStatementPerCall = false;

    QString getHost() const;
    std::optional<int> getPort() const;
    // The port, or fallback when there is none (or it is 0, which no server listens on).
    int portOr(int fallback) const;
    QString getDbFile() const;
    QString getValue(const QString &key, const QString &defaultValue) const;
    int getIntValue(const QString &key, int defaultValue) const;
};

// Decimal with an optional sign, or hexadecimal after "0x"; blanks around allowed.
std::optional<qint64> parseIntText(const QString &text);
