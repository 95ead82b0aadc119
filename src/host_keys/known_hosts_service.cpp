/*
 * Keeps the trusted host keys as one JSON array in a single preference and judges presented keys
 * against it. Lookups go through getAll, which parses and checks the stored text anew each time,
 * so there is no cached copy to keep in step. Changes read the list, edit it and hand it to write,
 * which replaces the whole text. A damaged list throws from the read, so add and remove stop
 * before they could overwrite it.
 */
#include "host_keys/known_hosts_service.h"

#include "core/failure_kind.h"
#include "core/json_read.h"
#include "ssh/ssh_fingerprint.h"
#include "storage/preference_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

const QString KnownHostsService::kPreferenceKey = QStringLiteral("ssh_known_hosts");

namespace {

[[noreturn]] void corrupt(const QString &detail)
{
    throw KnownHostsCorruptError(FailureKind::KnownHostsDamaged,
                                 QStringLiteral("The list of known hosts is damaged (%1). Reset it under Known Hosts.").arg(detail));
}

// Missing and null both read as empty, so an entry without "fingerprintSha256" still loads and
// verify deals with the gap. Another type than text fails the whole list.
QString textField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        corrupt(QStringLiteral("\"%1\" is not a text").arg(key));
    return value.toString();
}

int portField(const QJsonObject &object)
{
    const QJsonValue value = object.value(QStringLiteral("port"));
    // The same default port as in KnownHost.
    if (value.isUndefined() || value.isNull())
        return 22;
    if (!value.isDouble())
        corrupt(QStringLiteral("\"port\" is not a number"));
    return value.toInt();
}

// A JSON string literal of the text.
} // namespace

KnownHostsService::KnownHostsService(PreferenceStore &preferences) : _preferences(preferences) {}

QList<KnownHost> KnownHostsService::getAll() const
{
    // No stored value means nothing was trusted yet, which is not damage.
    const std::optional<QVariant> stored = _preferences.value(kPreferenceKey);
    if (!stored)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        corrupt(QStringLiteral("not JSON: %1").arg(error.errorString()));
    if (!document.isArray())
        corrupt(QStringLiteral("not a list"));
    QList<KnownHost> entries;
    for (const QJsonValue &value : document.array()) {
        // One bad entry rejects the list as a whole. Skipping it would make its host look unknown,
        // and the next write would drop it for good.
        if (!value.isObject())
            corrupt(QStringLiteral("an entry is not an object"));
        const QJsonObject object = value.toObject();
        KnownHost entry;
        entry.hostname = textField(object, QStringLiteral("hostname"));
        entry.port = portField(object);
        entry.algorithm = textField(object, QStringLiteral("algorithm"));
        entry.fingerprint = textField(object, QStringLiteral("fingerprint"));
        entry.addedAt = textField(object, QStringLiteral("addedAt"));
        entry.fingerprintSha256 = textField(object, QStringLiteral("fingerprintSha256"));
        entries.append(entry);
    }
    return entries;
}

std::optional<KnownHost> KnownHostsService::find(const QString &hostname, int port) const
{
    const QString key = hostname + QLatin1Char(':') + QString::number(port);
    for (const KnownHost &entry : getAll()) {
        // The first match is enough, since add leaves one entry for each host and port.
        if (entry.key() == key)
            return entry;
    }
    return std::nullopt;
}

KnownHostVerdict KnownHostsService::verify(const QString &hostname, int port, const QString &algorithm,
    const QString &fingerprint, const QString &fingerprintSha256) const
{
    const std::optional<KnownHost> entry = find(hostname, port);
    // The order of the tests sets the verdict: type and MD5 come before the missing SHA-256, so an
    // old entry with a different key gives Changed, not Unknown. Example: "ssh-rsa" is stored and
    // the same key arrives as "rsa-sha2-512"; the types agree, and equal fingerprints give
    // Trusted.
    if (!entry)
        return KnownHostVerdict::Unknown;
    // The key is what counts: one RSA key signs as ssh-rsa, rsa-sha2-256 or rsa-sha2-512.
    if (hostKeyType(entry->algorithm) != hostKeyType(algorithm) || entry->fingerprint != fingerprint)
        return KnownHostVerdict::Changed;
    if (entry->fingerprintSha256.isEmpty())
        return KnownHostVerdict::Unknown;
    return entry->fingerprintSha256 == fingerprintSha256 ? KnownHostVerdict::Trusted : KnownHostVerdict::Changed;
}

void KnownHostsService::add(const KnownHost &entry)
{
    QList<KnownHost> entries = getAll();
    // Dropping the old entry first keeps host and port unique, so find cannot return a replaced
    // key.
    entries.removeIf([&](const KnownHost &old) { return old.key() == entry.key(); });
    entries.append(entry);
    write(entries);
}

void KnownHostsService::remove(const QString &hostname, int port)
{
    QList<KnownHost> entries = getAll();
    entries.removeIf([&](const KnownHost &old) { return old.hostname == hostname && old.port == port; });
    // Written even when nothing matched; removing the last entry stores "[]", which reads back as
    // an empty list.
    write(entries);
}

void KnownHostsService::reset()
{
    // Does not call getAll, which would throw on a damaged list. With the key gone, the next read
    // finds no value and returns an empty list.
    _preferences.remove(kPreferenceKey);
}

QString KnownHostsService::timestampNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

void KnownHostsService::write(const QList<KnownHost> &entries)
{
    // Written by hand: the keys keep this order in the stored text.
    QStringList objects;
    for (const KnownHost &entry : entries) {
        // The field names must match those getAll reads. All six values go into one arg call,
        // which fills the places in a single pass: a hostname containing "%2" is stored as it is,
        // where chained calls would replace it.
        objects.append(QStringLiteral("{\"hostname\":%1,\"port\":%2,\"algorithm\":%3,\"fingerprint\":%4,\"addedAt\":%5,\"fingerprintSha256\":%6}")
                           .arg(json::quoted(entry.hostname), QString::number(entry.port), json::quoted(entry.algorithm),
                               json::quoted(entry.fingerprint), json::quoted(entry.addedAt), json::quoted(entry.fingerprintSha256)));
    }
    _preferences.setValue(kPreferenceKey, QStringLiteral("[%1]").arg(objects.join(QLatin1Char(','))));
}
