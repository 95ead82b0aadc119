/*
 * Stores tab records per account and device as one compact JSON array in the storage service, with
 * the tab order and the front tab's key held apart from them. Nothing is cached: append, remove,
 * the two updates and prune each call load, change that copy and hand it whole to save, so entries
 * that load skipped are gone after the next write. None of them touches the saved order or front
 * key, which can therefore name a record that was removed.
 */
#include "features/terminal/workspace_session_store.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/error_sink.h"
#include "storage/storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

QList<PersistedWorkspaceSession> WorkspaceSessionStore::load(const QString &accountId, const QString &deviceId)
{
    const std::optional<QString> text = _storage.getWorkspaceSessions(accountId, deviceId);
    // An empty text has to return here: the parser would call it malformed, and having no tabs
    // would be reported as a failure.
    if (!text || text->isEmpty())
        return {};
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
        // Thrown rather than returned so that malformed text takes the same path as an exception
        // from reading a record: report, clear, empty list.
        if (parseError.error != QJsonParseError::NoError)
            throw FormatError(FailureKind::Unexpected, QStringLiteral("Stored workspace sessions are not JSON."));
        if (!document.isArray())
            return {};
        QList<PersistedWorkspaceSession> records;
        for (const QJsonValue &element : document.array()) {
            if (!element.isObject())
                continue;
            PersistedWorkspaceSession record = PersistedWorkspaceSession::fromJson(element.toObject());
            if (!record.id.isEmpty() && record.workspaceId >= 1)
                records.append(std::move(record));
        }
        // Stable, so records with equal creation times keep their stored order.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
        return records;
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("workspaces"), QStringLiteral("workspaceSessions.load"),
                      {{QStringLiteral("account_id_present"), !accountId.isEmpty()}});
        // Cleared so the same text does not fail again on the next load; a caller such as append
        // then carries on from an empty list.
        _storage.setWorkspaceSessions(accountId, deviceId, {});
        return {};
    }
}

void WorkspaceSessionStore::save(const QString &accountId, const QString &deviceId,
                                 const QList<PersistedWorkspaceSession> &records)
{
    if (records.isEmpty()) {
        _storage.setWorkspaceSessions(accountId, deviceId, {});
        return;
    }
    QJsonArray array;
    for (const PersistedWorkspaceSession &record : records)
        array.append(record.toJson());
    _storage.setWorkspaceSessions(accountId, deviceId,
                                  QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// A record whose id is already stored is replaced, not duplicated. It is written last, but load
// sorts by creation time: with stored times 10 and 20, a record of time 15 stands between them on
// the next read.
void WorkspaceSessionStore::append(const PersistedWorkspaceSession &record, const QString &accountId,
                                   const QString &deviceId)
{
    QList<PersistedWorkspaceSession> records = load(accountId, deviceId);
    records.removeIf([&](const auto &existing) { return existing.id == record.id; });
    records.append(record);
    save(accountId, deviceId, records);
}

void WorkspaceSessionStore::remove(const QString &accountId, const QString &deviceId, const QString &recordId)
{
    QList<PersistedWorkspaceSession> records = load(accountId, deviceId);
    records.removeIf([&](const auto &existing) { return existing.id == recordId; });
    save(accountId, deviceId, records);
}

namespace {

// Stops at the first match and tells whether there was one, so the updates write only when a
// record was changed, and an update for a removed tab does not bring it back.
template <typename Change>
bool changeFirst(QList<PersistedWorkspaceSession> &records, const QString &recordId, Change change)
{
    for (PersistedWorkspaceSession &record : records)
        if (record.id == recordId) {
            change(record);
            return true;
        }
    return false;
}

} // namespace

void WorkspaceSessionStore::updateTitle(const QString &accountId, const QString &deviceId, const QString &recordId,
                                        const QString &title)
{
    QList<PersistedWorkspaceSession> records = load(accountId, deviceId);
    if (changeFirst(records, recordId, [&](auto &record) { record.title = title; }))
        save(accountId, deviceId, records);
}

void WorkspaceSessionStore::updateUrl(const QString &accountId, const QString &deviceId, const QString &recordId,
                                      const QString &url)
{
    QList<PersistedWorkspaceSession> records = load(accountId, deviceId);
    if (changeFirst(records, recordId, [&](auto &record) { record.url = url; }))
        save(accountId, deviceId, records);
}

// The set must name every workspace to keep: an empty one removes all the records.
void WorkspaceSessionStore::prune(const QString &accountId, const QString &deviceId,
                                  const QSet<qint64> &workspaceIds)
{
    QList<PersistedWorkspaceSession> records = load(accountId, deviceId);
    records.removeIf([&](const auto &record) { return !workspaceIds.contains(record.workspaceId); });
    save(accountId, deviceId, records);
}

QStringList WorkspaceSessionStore::loadOrder(const QString &accountId, const QString &deviceId)
{
    const std::optional<QString> text = _storage.getWorkspaceTabOrder(accountId, deviceId);
    QStringList keys;
    if (!text)
        return keys;
    // Text that does not parse gives a null document, whose array is empty, so a bad order reads
    // as none without the report and clearing that load does.
    for (const QJsonValue &key : QJsonDocument::fromJson(text->toUtf8()).array())
        if (key.isString() && !key.toString().isEmpty())
            keys.append(key.toString());
    return keys;
}

void WorkspaceSessionStore::saveOrder(const QString &accountId, const QString &deviceId, const QStringList &keys)
{
    _storage.setWorkspaceTabOrder(
        accountId, deviceId,
        keys.isEmpty() ? QString()
                       : QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
}

QString WorkspaceSessionStore::loadFront(const QString &accountId, const QString &deviceId)
{
    return _storage.getWorkspaceFrontTab(accountId, deviceId).value_or(QString());
}

void WorkspaceSessionStore::saveFront(const QString &accountId, const QString &deviceId, const QString &key)
{
    _storage.setWorkspaceFrontTab(accountId, deviceId, key);
}
