/*
 * Keeps the signed-in account's database profiles in observable state and syncs them with the
 * cloud, where they are stored sealed. The store half seals a profile before sending it and opens
 * each record that comes back, so it needs an unlocked vault both ways. The notifier half runs its
 * operations one at a time through a serial queue, calls the store, and publishes the new list. A
 * reset skips the queue and raises a generation counter; operations that wait on the store compare
 * it afterwards, so a late reply does not land in another account's state.
 */
#include "features/database_services/profiles/database_profiles_notifier.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "cloud/api_service.h"

#include <QJsonArray>

namespace {

const QString kDatabasesPath = QStringLiteral("/databases");

// A value of another type reads as empty, which decrypt() then rejects together with missing
// fields.
QString stringOrEmpty(const QJsonObject &record, const QString &key)
{
    return record.value(key).isString() ? record.value(key).toString() : QString();
}

// An integer as is, else its text parsed; none when missing or not a number.
std::optional<qint64> integer(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    // Null, missing and boolean values give empty text here, which fails to parse, so they need no
    // check of their own.
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

VaultDatabaseProfileStore::VaultDatabaseProfileStore(ApiService &api, VaultAccess vault) : _api(api), _vault(vault) {}

QCoro::Task<QList<DatabaseProfile>> VaultDatabaseProfileStore::load()
{
    const QJsonArray records = co_await _api.getList(kDatabasesPath);
    QList<DatabaseProfile> profiles;
    // Records are opened one after another, and a failure in one leaves the loop as an exception.
    // The caller gets the whole list or an error, not a partial list. Elements that are not
    // objects are skipped.
    for (const QJsonValue &record : records) {
        if (record.isObject())
            profiles.append(co_await decrypt(record.toObject()));
    }
    co_return profiles;
}

QCoro::Task<DatabaseProfile> VaultDatabaseProfileStore::create(DatabaseProfile profile)
{
    // Sealing comes first, so a locked vault throws before any request is sent. The result is
    // built from the server's reply, not from the argument, and so carries the id in that reply.
    const QJsonObject body = co_await encrypt(profile);
    const QJsonObject reply = co_await _api.post(kDatabasesPath, body);
    DatabaseProfile stored = co_await decrypt(reply);
    co_return stored;
}

QCoro::Task<DatabaseProfile> VaultDatabaseProfileStore::update(DatabaseProfile profile)
{
    const QJsonObject body = co_await encrypt(profile);
    const QJsonObject reply = co_await _api.put(kDatabasesPath + QLatin1Char('/') + profile.id, body);
    DatabaseProfile stored = co_await decrypt(reply);
    co_return stored;
}

QCoro::Task<> VaultDatabaseProfileStore::remove(QString id)
{
    co_await _api.del(kDatabasesPath + QLatin1Char('/') + id);
}

QCoro::Task<QJsonObject> VaultDatabaseProfileStore::encrypt(DatabaseProfile profile)
{
    const auto sealed = co_await _vault.sealItem(profile.toVaultJson());
    // An empty result from sealing is reported as a locked vault.
    if (!sealed)
        throw StateError(FailureKind::UnlockVaultBeforeSavingDatabaseProfiles,
                         QStringLiteral("Unlock the vault before saving a database profile."));
    // The group id travels beside the sealed text, not only within it, and is sent as null when
    // the profile has no group.
    co_return QJsonObject{{QStringLiteral("encrypted_blob"), sealed->encryptedBlob},
                          {QStringLiteral("nonce"), sealed->nonce},
                          {QStringLiteral("encrypted_key"), sealed->encryptedKey},
                          {QStringLiteral("group_id"), json::orNull(profile.groupId)}};
}

QCoro::Task<DatabaseProfile> VaultDatabaseProfileStore::decrypt(QJsonObject record)
{
    // Checked before the fields, so a locked vault is reported as such even when the record is
    // malformed too.
    if (!_vault.unlocked())
        throw StateError(FailureKind::UnlockVaultToLoadDatabaseProfiles,
                         QStringLiteral("Unlock the vault to load database profiles."));
    const QString blob = stringOrEmpty(record, QStringLiteral("encrypted_blob"));
    const QString nonce = stringOrEmpty(record, QStringLiteral("nonce"));
    const QString key = stringOrEmpty(record, QStringLiteral("encrypted_key"));
    if (blob.isEmpty() || nonce.isEmpty() || key.isEmpty())
        throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid encrypted database profile."));
    // The key goes before the nonce here, unlike the order in which they are read above. An empty
    // result is again reported as a locked vault, since the check above came before this wait.
    const auto opened = co_await _vault.openItem(blob, key, nonce);
    if (!opened)
        throw StateError(FailureKind::UnlockVaultToLoadDatabaseProfiles,
                         QStringLiteral("Unlock the vault to load database profiles."));
    const QJsonValue idValue = record.value(QStringLiteral("id"));
    // A missing or null id is passed on as empty text, not as none, whereas a missing or
    // unparsable date is passed as none.
    DatabaseProfile profile = DatabaseProfile::fromVaultJson(
        *opened, {idValue.isUndefined() || idValue.isNull() ? QString() : json::textOf(idValue),
                  database_lists::parseIso(record.value(QStringLiteral("created_at"))),
                  database_lists::parseIso(record.value(QStringLiteral("updated_at")))});
    // The record's sharing and grouping win over what the sealed text holds.
    profile.isShared = record.value(QStringLiteral("is_shared")) == QJsonValue(true);
    // These four fields keep the value from the sealed text when the record has none. The group
    // fields below are assigned regardless, so a profile taken out of its group does not get the
    // old one back.
    if (const auto accessId = integer(record, QStringLiteral("access_id")))
        profile.accessId = accessId;
    if (const auto projectId = integer(record, QStringLiteral("project_id")))
        profile.projectId = projectId;
    if (const auto projectName = json::stringOrNone(record, QStringLiteral("project_name")))
        profile.projectName = projectName;
    if (const auto accessRole = json::stringOrNone(record, QStringLiteral("access_role")))
        profile.accessRole = accessRole;
    profile.groupId = integer(record, QStringLiteral("group_id"));
    profile.groupName = json::stringOrNone(record, QStringLiteral("group_name"));
    profile.groupColor = json::stringOrNone(record, QStringLiteral("group_color"));
    // A missing or mistyped value becomes an empty object.
    profile.accessPermissions = record.value(QStringLiteral("access_permissions")).toObject();
    co_return profile;
}

DatabaseProfilesNotifier::DatabaseProfilesNotifier(DatabaseProfileStore &store, QObject *parent)
    : StateNotifier<DatabaseProfilesState>({}, parent), _store(store)
{
}

// Takes effect at once, without waiting for a queue turn. If a load started at generation 4, this
// makes it 5 and the load's reply is dropped.
void DatabaseProfilesNotifier::reset(std::optional<QString> accountId)
{
    _accountId = std::move(accountId);
    ++_generation;
    setState({});
}

QString DatabaseProfilesNotifier::requireAccountId() const
{
    if (!_accountId || _accountId->isEmpty())
        throw StateError(FailureKind::Unexpected, QStringLiteral("A signed-in account is required."));
    return *_accountId;
}

// Also ends the loading state and clears the last error.
void DatabaseProfilesNotifier::publish(QList<DatabaseProfile> profiles)
{
    setState({std::move(profiles), false, std::nullopt});
}

QCoro::Task<> DatabaseProfilesNotifier::load()
{
    const SerialQueue::Turn turn = co_await _queue.turn();
    // Read after the turn is granted, so a load that was queued before a reset runs for the
    // account set by that reset. Read any earlier, its result would be dropped.
    const quint64 generation = _generation;
    if (!_accountId || _accountId->isEmpty()) {
        setState({});
        co_return;
    }
    // The old list stays visible while the new one loads.
    setState({state().profiles, true, std::nullopt});
    try {
        QList<DatabaseProfile> profiles = co_await _store.load();
        if (generation == _generation)
            publish(std::move(profiles));
    } catch (const std::exception &failure) {
        // A failed load keeps the old list and puts the message into the state. The other
        // operations let the exception reach their caller.
        if (generation == _generation)
            setState({state().profiles, false, errorMessage(failure)});
    }
}

QCoro::Task<DatabaseProfile> DatabaseProfilesNotifier::upsert(DatabaseProfile profile)
{
    const SerialQueue::Turn turn = co_await _queue.turn();
    DatabaseProfile saved = co_await upsertStep(std::move(profile));
    co_return saved;
}

// The caller must already hold a queue turn. Both upsert() and mutate() take one first, which is
// why this step takes none itself.
QCoro::Task<DatabaseProfile> DatabaseProfilesNotifier::upsertStep(DatabaseProfile profile)
{
    requireAccountId();
    const quint64 generation = _generation;
    QList<DatabaseProfile> profiles = state().profiles;
    const auto existing = std::find_if(profiles.begin(), profiles.end(),
                                       [&](const DatabaseProfile &p) { return p.id == profile.id; });
    const bool isNew = existing == profiles.end();
    DatabaseProfile saved = profile;
    // A shared profile skips the store, so its change lives only in local state and is lost when
    // the next load replaces the list.
    if (!profile.isShared) {
        if (isNew)
            saved = co_await _store.create(profile);
        else
            saved = co_await _store.update(profile);
    }
    // The store may already have saved the profile, so the caller still gets it, but the list now
    // in state is left alone.
    if (generation != _generation)
        co_return saved;
    profiles = state().profiles;
    // Matches on the id passed in, not the one returned. A new profile is therefore appended with
    // the id from the server, while an existing one is replaced in place and keeps its position.
    const auto slot = std::find_if(profiles.begin(), profiles.end(),
                                   [&](const DatabaseProfile &p) { return p.id == profile.id; });
    if (slot == profiles.end())
        profiles.append(saved);
    else
        *slot = saved;
    publish(std::move(profiles));
    co_return saved;
}

QCoro::Task<> DatabaseProfilesNotifier::remove(QString id)
{
    const SerialQueue::Turn turn = co_await _queue.turn();
    requireAccountId();
    const quint64 generation = _generation;
    // The store goes first: if it throws, the profile stays in the list.
    co_await _store.remove(id);
    if (generation != _generation)
        co_return;
    QList<DatabaseProfile> profiles = state().profiles;
    profiles.removeIf([&](const DatabaseProfile &p) { return p.id == id; });
    publish(std::move(profiles));
}

// Goes through the same path as an edit, so opening a profile that is not shared also sends an
// update to the store. An unknown id gives none.
QCoro::Task<std::optional<DatabaseProfile>> DatabaseProfilesNotifier::markOpened(QString id)
{
    const std::function<DatabaseProfile(DatabaseProfile)> touch = [](DatabaseProfile profile) {
        profile.lastOpenedAt = QDateTime::currentDateTime();
        return profile;
    };
    const auto saved = co_await mutate(std::move(id), touch);
    co_return saved;
}

QCoro::Task<std::optional<DatabaseProfile>>
DatabaseProfilesNotifier::mutate(QString id, std::function<DatabaseProfile(DatabaseProfile)> change)
{
    // The lookup happens within the turn, so the change is applied to the result of earlier queued
    // operations and not to a stale copy.
    const SerialQueue::Turn turn = co_await _queue.turn();
    const QList<DatabaseProfile> &profiles = state().profiles;
    const auto found = std::find_if(profiles.cbegin(), profiles.cend(),
                                    [&](const DatabaseProfile &p) { return p.id == id; });
    if (found == profiles.cend())
        co_return std::nullopt;
    // The change works on a copy, so the list in state stays as it was until the step publishes.
    DatabaseProfile saved = co_await upsertStep(change(*found));
    co_return saved;
}

// Drops the profiles from local state only, with no call to the store. The shared test matters
// because an access id can also come from the sealed text of a profile that is not shared. Without
// a match nothing is published and the result is false.
QCoro::Task<bool> DatabaseProfilesNotifier::removeSharedAccess(qint64 accessId)
{
    const SerialQueue::Turn turn = co_await _queue.turn();
    QList<DatabaseProfile> profiles = state().profiles;
    const auto removed = profiles.removeIf(
        [accessId](const DatabaseProfile &p) { return p.isShared && p.accessId == accessId; });
    if (removed == 0)
        co_return false;
    publish(std::move(profiles));
    co_return true;
}
