#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A workspace tab that lives only on this device (local shell, SFTP browser or
// browser page), kept so that the workspace looks the same after a restart.
struct PersistedWorkspaceSession {
    QString id;
    QString kind; // "localTerminal", "sftp" or "browser"
    qint64 workspaceId = 0;
    QString title;
    std::optional<qint64> hostId;
    std::optional<QString> label;
    std::optional<QString> username;
    std::optional<QString> hostname;
    std::optional<qint64> port;
    std::optional<QString> url;
    QString createdAt; // ISO-8601

    // Integers are read leniently; a text field of another JSON type throws
    // StateError, which makes the whole stored list unreadable.
    static PersistedWorkspaceSession fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const PersistedWorkspaceSession &) const = default;
};
