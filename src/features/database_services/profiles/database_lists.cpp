/*
 * Builds the group and profile lists and keeps them in step with the account, the vault and server
 * messages. Three signals drive resets: the vault's, through followVault, the workspace account's,
 * and the clearing of the account lists. reloadAfterChange fetches both lists again and compares
 * the shared profiles before and after, to decide whether to emit sharedAccessChanged.
 */
#include "features/database_services/profiles/database_lists.h"

#include "core/async.h"
#include "inventory/account_lists.h"
#include "vault/vault_notifier.h"

// The profiles notifier is given a reference to the store, so _store must stay declared before
// _profiles.
DatabaseLists::DatabaseLists(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      _d(dependencies),
      _groups(new DatabaseGroupsNotifier(_d.api, QStringLiteral("/databases/groups"), QStringLiteral("database group"),
                                         this)),
      _store(std::make_unique<VaultDatabaseProfileStore>(_d.api, _d.vault)),
      _profiles(new DatabaseProfilesNotifier(*_store, this))
{
    connect(&_d.vault.vault, &Notifier::changed, this, &DatabaseLists::followVault);
    connect(&_d.workspaceAccountId, &Notifier::changed, this,
            [this] { _profiles->reset(_d.workspaceAccountId.state()); });
    connect(&_d.accountLists, &AccountLists::cleared, this, [this] {
        _groups->clear();
        _profiles->reset(std::nullopt);
    });
    _profiles->reset(_d.workspaceAccountId.state());
    // The flag starts as false, so this resets again only if the vault is already unlocked, and
    // records that state for later changes.
    followVault();
}

DatabaseLists::~DatabaseLists() = default;

void DatabaseLists::followVault()
{
    // The vault can report a change without its lock having flipped; such a signal must not
    // restart the profiles.
    const bool unlocked = _d.vault.unlocked();
    if (unlocked == _followedUnlocked)
        return;
    _followedUnlocked = unlocked;
    _profiles->reset(_d.workspaceAccountId.state());
}

QHash<qint64, DatabaseLists::SharedAccess> DatabaseLists::sharedSignature() const
{
    QHash<qint64, SharedAccess> signature;
    for (const DatabaseProfile &profile : _profiles->state().profiles) {
        // Keyed by access id, so profiles without one are left out, and a missing role counts as
        // an empty one.
        if (profile.isShared && profile.accessId)
            signature.insert(*profile.accessId, {profile.accessRole.value_or(QString()), profile.accessPermissions});
    }
    return signature;
}

// The message is taken by value, so the coroutine holds its own copy while it is suspended.
QCoro::Task<> DatabaseLists::reloadAfterChange(QJsonObject message)
{
    const TaskScope::Guard guard = _scope.guard();
    const QJsonValue accessValue = message.value(QStringLiteral("access_id"));
    // The id may come as a number or as text such as "42"; text that does not parse sets numeric
    // to false, which skips the removal below.
    bool numeric = accessValue.isDouble();
    const qint64 accessId = numeric ? static_cast<qint64>(accessValue.toDouble())
                                    : accessValue.toString().toLongLong(&numeric);
    if (message.value(QStringLiteral("change")) == QJsonValue(QStringLiteral("revoked")) && numeric) {
        const bool removed = co_await guard(_profiles->removeSharedAccess(accessId));
        if (removed)
            emit sharedAccessChanged();
    }
    // Taken after the removal, so a share that was just dropped is not announced a second time by
    // the comparison.
    const auto before = sharedSignature();
    co_await guard(bothOf(_groups->fetch(), _profiles->load()));
    const auto after = sharedSignature();
    // Only earlier shares are checked: a newly added one emits nothing, and the first lost or
    // changed one ends the search with a single signal.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()) || after.value(it.key()) != it.value()) {
            emit sharedAccessChanged();
            co_return;
        }
    }
}
