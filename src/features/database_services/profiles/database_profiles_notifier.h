#pragma once

#include "core/notifier.h"
#include "core/serial_queue.h"
#include "features/database_services/profiles/database_profile.h"
#include "inventory/record_list_notifier.h"
#include "vault/vault_access.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;

// Where database profiles are kept: sealed records in the cloud ("/databases").
class DatabaseProfileStore {
public:
    virtual ~DatabaseProfileStore() = default;
    virtual QCoro::Task<QList<DatabaseProfile>> load() = 0;
    virtual QCoro::Task<DatabaseProfile> create(DatabaseProfile profile) = 0;
    virtual QCoro::Task<DatabaseProfile> update(DatabaseProfile profile) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
};

// Seals the whole vault form of a profile with a fresh item key; only the group id travels
// beside the triple. The record's sharing and group fields override the sealed ones.
class VaultDatabaseProfileStore : public DatabaseProfileStore {
public:
    VaultDatabaseProfileStore(ApiService &api, VaultAccess vault);

    QCoro::Task<QList<DatabaseProfile>> load() override;
    QCoro::Task<DatabaseProfile> create(DatabaseProfile profile) override;
    QCoro::Task<DatabaseProfile> update(DatabaseProfile profile) override;
    QCoro::Task<> remove(QString id) override;

    // The cloud record opened into a profile.
    QCoro::Task<DatabaseProfile> decrypt(QJsonObject record);

private:
    QCoro::Task<QJsonObject> encrypt(DatabaseProfile profile);

    ApiService &_api;
    VaultAccess _vault;
};

struct DatabaseProfilesState {
    QList<DatabaseProfile> profiles;
    bool isLoading = false;
    std::optional<QString> error;

    bool operator==(const DatabaseProfilesState &) const = default;
};

// The opened profiles of the signed-in account. Every operation runs as one step of a
// queue, in call order, so saves of one profile never interleave. A change of account or
// a vault lock/unlock empties it (and drops what running steps would publish).
class DatabaseProfilesNotifier : public StateNotifier<DatabaseProfilesState> {
    Q_OBJECT
public:
    explicit DatabaseProfilesNotifier(DatabaseProfileStore &store, QObject *parent = nullptr);

    // Starts over empty for this account (none: signed out).
    void reset(std::optional<QString> accountId);

    // Never fails: a failure keeps the list and stores its text as the error.
    QCoro::Task<> load();
    QCoro::Task<DatabaseProfile> upsert(DatabaseProfile profile);
    QCoro::Task<> remove(QString id);
    QCoro::Task<std::optional<DatabaseProfile>> markOpened(QString id);
    QCoro::Task<std::optional<DatabaseProfile>> mutate(QString id,
                                                       std::function<DatabaseProfile(DatabaseProfile)> change);
    // Drops the shared profiles of that access locally; true when any went.
    QCoro::Task<bool> removeSharedAccess(qint64 accessId);

private:
    QCoro::Task<DatabaseProfile> upsertStep(DatabaseProfile profile);
    QString requireAccountId() const;
    void publish(QList<DatabaseProfile> profiles);

    DatabaseProfileStore &_store;
    std::optional<QString> _accountId;
    SerialQueue _queue;
    quint64 _generation = 0;
};

// The groups of database profiles ("/databases/groups"), plain records.
using DatabaseGroupsNotifier = RecordListNotifier<DatabaseGroup>;
