#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// An RDP or VNC machine of the account. Its sealed triple opens (decryptHostCredentials)
// to {"username", "password", "domain", "sshPassword"}.
struct RemoteDesktopHost {
    qint64 id = 0;
    QString label;
    QString protocol = QStringLiteral("rdp");
    QString hostname;
    int port = 0; // 0: none given
    std::optional<QString> username;
    std::optional<QString> domain;
    std::optional<QString> security;
    bool ignoreCertificate = false;
    std::optional<qint64> groupId;
    QString color = QStringLiteral("#6366f1");
    bool isShared = false;
    std::optional<qint64> projectId;
    std::optional<QString> projectName;
    std::optional<QString> encryptedBlob;
    std::optional<QString> nonce;
    std::optional<QString> encryptedHostKey;
    QJsonObject permissions;

    // Throws StateError("Invalid <key>.") for a missing id or a value of the wrong JSON type.
    static RemoteDesktopHost fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool isRdp() const { return protocol.toLower() == QLatin1String("rdp"); }
    bool isVnc() const { return protocol.toLower() == QLatin1String("vnc"); }
    QString protocolLabel() const { return isVnc() ? QStringLiteral("VNC") : QStringLiteral("RDP"); }
    QString addressLabel() const;
    bool hasCredentials() const;

    bool operator==(const RemoteDesktopHost &) const = default;
};

struct RemoteDesktopGroup {
    qint64 id = 0;
    QString name;
    QString color = QStringLiteral("#6366f1");

    static RemoteDesktopGroup fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const RemoteDesktopGroup &) const = default;
};
