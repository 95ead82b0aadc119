/*
 * Converts snippets between JSON and records, and holds the rules that sort, label and match them
 * by operating system. Those rules all go through one normalisation, so synonyms and unknown text
 * are treated alike. Reading stores the normalised os and writing normalises it again, which
 * changes nothing on a normalised value but covers one assigned in between.
 */
#include "inventory/snippet.h"

#include "core/json_read.h"
#include "l10n/localization_scope.h"
#include "vault/sealed_fields.h"

#include <QJsonArray>

namespace snippet_os {

// Trims and lower-cases the text, then maps synonyms to one value: " Ubuntu " becomes "linux" and
// "darwin" becomes "macos". Absent, empty and unknown text falls through to "all", so callers need
// no error case.
QString normalize(const std::optional<QString> &os)
{
    const QString text = os.value_or(QString()).trimmed().toLower();
    static const QStringList mac{"mac", "darwin", "osx", "macos"};
    static const QStringList linux{"linux", "ubuntu", "debian", "centos", "rhel", "fedora"};
    static const QStringList windows{"win", "windows", "windows_server"};
    if (mac.contains(text))
        return QStringLiteral("macos");
    if (linux.contains(text))
        return QStringLiteral("linux");
    if (windows.contains(text))
        return QStringLiteral("windows");
    return QStringLiteral("all");
}

int sortOrder(const std::optional<QString> &os)
{
    const QString value = normalize(os);
    if (value == QLatin1String("macos"))
        return 0;
    if (value == QLatin1String("linux"))
        return 1;
    if (value == QLatin1String("windows"))
        return 2;
    return 3;
}

QString label(const std::optional<QString> &os)
{
    const QString value = normalize(os);
    if (value == QLatin1String("macos"))
        return QStringLiteral("macOS");
    if (value == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (value == QLatin1String("windows"))
        return QStringLiteral("Windows");
    return l10n().snippetAllOs();
}

// A snippet for "all" fits every host. Otherwise both sides are compared after normalising: a
// "linux" snippet fits a "debian" host, while a host whose system is unknown fits no
// system-specific snippet.
bool matchesHost(const std::optional<QString> &snippetOs, const std::optional<QString> &hostOs)
{
    const QString snippet = normalize(snippetOs);
    if (snippet == QLatin1String("all"))
        return true;
    const QString host = normalize(hostOs);
    return host != QLatin1String("all") && host == snippet;
}

} // namespace snippet_os

namespace {

// Absent or null: none; otherwise an array whose elements pass `read`.
template <typename T, typename Read>
std::optional<QList<T>> listOrNone(const QJsonObject &json, const QString &field, Read read)
{
    // An empty array gives an empty list, not none, so "no entries" stays distinct from "not
    // sent". A throw from `read` on one element ends the whole read.
    const QJsonValue value = json.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        json::failInvalid(field);
    QList<T> list;
    for (const QJsonValue &element : value.toArray())
        list.append(read(element));
    return list;
}

} // namespace

SnippetHost SnippetHost::fromJson(const QJsonObject &json)
{
    // The label is not kept, so the result is dropped; reading it still rejects a label of the
    // wrong type.
    json::textOrNone(json, QStringLiteral("label"));
    return {json::requireInteger(json, QStringLiteral("id"))};
}

Snippet Snippet::fromJson(const QJsonObject &json)
{
    Snippet snippet;
    snippet.id = json::requireInteger(json, QStringLiteral("id"));
    snippet.name = json::textOr(json, QStringLiteral("name"));
    snippet.command = json::textOr(json, QStringLiteral("command"));
    snippet.description = json::textOrNone(json, QStringLiteral("description"));
    snippet.encryptedBlob = json::textOrNone(json, QStringLiteral("encrypted_blob"));
    snippet.nonce = json::textOrNone(json, QStringLiteral("nonce"));
    snippet.encryptedSnippetKey = json::textOrNone(json, QStringLiteral("encrypted_snippet_key"));
    // Each element is wrapped in a one-field object because requireInteger reads by key; a bad
    // element is then reported under "host_ids".
    snippet.hostIds = listOrNone<qint64>(json, QStringLiteral("host_ids"), [](const QJsonValue &element) {
        return json::requireInteger(QJsonObject{{QStringLiteral("host_ids"), element}}, QStringLiteral("host_ids"));
    });
    snippet.hosts = listOrNone<SnippetHost>(json, QStringLiteral("hosts"), [](const QJsonValue &element) {
        if (!element.isObject())
            json::failInvalid(QStringLiteral("hosts"));
        return SnippetHost::fromJson(element.toObject());
    });
    // Needs a JSON true: absent, null, 1 or "true" all give false without an error.
    snippet.confirmBeforeRun = json.value(QStringLiteral("confirm_before_run")) == QJsonValue(true);
    const QJsonValue os = json.value(QStringLiteral("os"));
    snippet.os = snippet_os::normalize(os.isUndefined() || os.isNull() ? std::nullopt
                                                                       : std::optional<QString>(json::textOf(os)));
    snippet.isTeamSnippet = json::booleanOr(json, QStringLiteral("is_team_snippet"), false);
    snippet.projectName = json::textOrNone(json, QStringLiteral("project_name"));
    snippet.decryptError = json::textOrNone(json, QStringLiteral("decrypt_error"));
    return snippet;
}

// Leaves out the id, host lists, team flag, project name and decryptError, so this is a request
// body and not a full copy of the record.
QJsonObject Snippet::toJson() const
{
    using json::orNull;
    return {{QStringLiteral("name"), name},
            {QStringLiteral("command"), command},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("encrypted_blob"), orNull(encryptedBlob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_snippet_key"), orNull(encryptedSnippetKey)},
            {QStringLiteral("confirm_before_run"), confirmBeforeRun},
            {QStringLiteral("os"), snippet_os::normalize(os)}};
}

bool Snippet::encrypted() const
{
    return sealed::complete(encryptedBlob, nonce, encryptedSnippetKey);
}

// Names that differ just in letter case compare equal, so a stable sort is needed to keep their
// order.
bool snippetLess(const Snippet &a, const Snippet &b)
{
    const int orderA = snippet_os::sortOrder(a.os);
    const int orderB = snippet_os::sortOrder(b.os);
    if (orderA != orderB)
        return orderA < orderB;
    return a.name.toLower() < b.name.toLower();
}
