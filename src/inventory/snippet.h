#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// Rules over a snippet's operating-system text: "all", "macos", "linux", "windows".
namespace snippet_os {
QString normalize(const std::optional<QString> &os);
int sortOrder(const std::optional<QString> &os);
// "macOS", "Linux", "Windows", "All OS".
QString label(const std::optional<QString> &os);
bool matchesHost(const std::optional<QString> &snippetOs, const std::optional<QString> &hostOs);
} // namespace snippet_os

struct SnippetHost {
    qint64 id = 0;

    static SnippetHost fromJson(const QJsonObject &json);
    bool operator==(const SnippetHost &) const = default;
};

// A named shell command; in the list its command and description are the opened ones.
struct Snippet {
    qint64 id = 0;
    QString name;
    QString command;
    std::optional<QString> description;
    std::optional<QString> encryptedBlob;
    std::optional<QString> nonce;
    std::optional<QString> encryptedSnippetKey;
    std::optional<QList<qint64>> hostIds;
    std::optional<QList<SnippetHost>> hosts;
    bool confirmBeforeRun = false;
    QString os = QStringLiteral("all");
    bool isTeamSnippet = false;
    std::optional<QString> projectName;
    // "vault_locked", or the kind of failure when opening failed.
    std::optional<QString> decryptError;

    // Throws StateError("Invalid <key>.") for a missing id or a value of the wrong JSON type.
    static Snippet fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool encrypted() const;

    bool operator==(const Snippet &) const = default;
};

// The list order: by OS (macos, linux, windows, all), then names in lower case.
bool snippetLess(const Snippet &a, const Snippet &b);
