#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The outcome of the last connection test of one connection kind. In JSON its three
// keys stand flat beside the connection's own keys.
struct HostConnectionTestState {
    std::optional<QString> lastTestedAt;
    QString lastTestStatus = QStringLiteral("not_tested");
    std::optional<QString> lastTestMessage;

    static HostConnectionTestState fromJson(const QJsonObject &json);
    void writeTo(QJsonObject &json) const;

    bool operator==(const HostConnectionTestState &) const = default;
};

struct HostSshConnection {
    bool enabled = true;
    int port = 22;
    QString username = QStringLiteral("root");
    QString authType = QStringLiteral("password");
    std::optional<qint64> keyId;
    // The sealed credential triple (vault Base64 texts).
    std::optional<QString> encryptedBlob;
    std::optional<QString> nonce;
    std::optional<QString> encryptedHostKey;
    HostConnectionTestState test;

    static HostSshConnection fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const HostSshConnection &) const = default;
};

struct HostSftpConnection {
    bool enabled = false;
    bool useSshSettings = true;
    QString rootPath = QStringLiteral("/");
    bool allowUpload = false;
    bool allowDownload = true;
    HostConnectionTestState test;

    static HostSftpConnection fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const HostSftpConnection &) const = default;
};

struct HostConnections {
    HostSshConnection ssh;
    HostSftpConnection sftp;

    static HostConnections fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const HostConnections &) const = default;
};

inline const QString kDefaultRecordColor = QStringLiteral("#6366f1");

// A server of the account. The record never holds a password or private key in the
// clear: the sealed triple holds {"password", "privateKey", "passphrase"}.
struct Host {
    qint64 id = 0;
    QString label;
    QString hostname;
    int port = 22;
    QString username = QStringLiteral("root");
    QString authType = QStringLiteral("password");
    std::optional<qint64> keyId;
    std::optional<QString> encryptedBlob;
    std::optional<QString> nonce;
    std::optional<QString> encryptedHostKey;
    std::optional<qint64> groupId;
    QString color = kDefaultRecordColor;
    std::optional<QString> network;
    std::optional<QString> remoteOs;
    std::optional<QString> remoteOsVersion;
    std::optional<QString> lastTestedAt;
    std::optional<QString> lastTestError;
    bool isTeamHost = false;
    std::optional<qint64> teamId;
    std::optional<QString> projectName;
    std::optional<qint64> teamHostAccessId;
    bool allowTerminal = true;
    bool allowSftp = true;
    bool allowPortForwarding = true;
    bool allowPortForwardLocal = true;
    bool allowPortForwardRemote = true;
    bool allowPortForwardDynamic = true;
    bool allowSnippets = true;
    bool allowFileUpload = false;
    bool allowFileDownload = true;
    bool allowClipboardPaste = true;
    bool commandRestrictionsEnabled = false;
    QStringList blockedCommandKeys;
    QStringList customBlockedCommands;
    // None: built from the top-level fields (see connections()).
    std::optional<HostConnections> explicitConnections;

    // Throws StateError("Invalid <key>.") for a missing id or a value of the wrong JSON type.
    static Host fromJson(const QJsonObject &json);
    // The create/update body: no id, network, team fields, rights or command lists.
    QJsonObject toJson() const;

    HostConnections connections() const;
    bool allowsTerminal() const;
    bool allowsSftp() const;
    bool isPrivate() const;

    bool operator==(const Host &) const = default;
};

// A named, coloured folder of hosts.
struct HostGroup {
    qint64 id = 0;
    QString name;
    QString color = kDefaultRecordColor;

    static HostGroup fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const HostGroup &) const = default;
};
