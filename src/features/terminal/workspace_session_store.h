#pragma once

#include "features/terminal/persisted_workspace_session.h"

#include <QList>
#include <QSet>
#include <QStringList>

class StorageService;

// The device-local lists of workspace tabs, one per account and device. Every change
// reads the whole list and writes it back; the preference store is synchronous, so
// two changes never interleave.
class WorkspaceSessionStore {
public:
    explicit WorkspaceSessionStore(StorageService &storage) : _storage(storage) {}

    // Records with an id and a workspace id of at least 1, by creation time. A list
    // that cannot be read is reported, removed and read as empty.
    QList<PersistedWorkspaceSession> load(const QString &accountId, const QString &deviceId);
    void append(const PersistedWorkspaceSession &record, const QString &accountId, const QString &deviceId);
    void remove(const QString &accountId, const QString &deviceId, const QString &recordId);
    void updateTitle(const QString &accountId, const QString &deviceId, const QString &recordId,
                     const QString &title);
    void updateUrl(const QString &accountId, const QString &deviceId, const QString &recordId, const QString &url);
    // Drops the records of workspaces not in the set.
    void prune(const QString &accountId, const QString &deviceId, const QSet<qint64> &workspaceIds);

    // The keys of the tabs in the order they stand (record ids, and "ssh:" with
    // the session id for SSH tabs); a list that cannot be read is read as empty.
    QStringList loadOrder(const QString &accountId, const QString &deviceId);
    void saveOrder(const QString &accountId, const QString &deviceId, const QStringList &keys);
    // The key of the tab last in front, empty when none was kept.
    QString loadFront(const QString &accountId, const QString &deviceId);
    void saveFront(const QString &accountId, const QString &deviceId, const QString &key);

private:
    void save(const QString &accountId, const QString &deviceId, const QList<PersistedWorkspaceSession> &records);

    StorageService &_storage;
};
