/*
 * Routes the app's persistent values to two stores: plain preferences, read and written
 * synchronously, and secrets in the secure store, reached through coroutines. Preference reads go
 * through converters that turn a missing entry into null or false; secure calls go through
 * wrappers that swallow SecureStoreError, so callers see a missing value or a false result
 * instead. The session token is also held in memory after the first read or change. Both secrets
 * have a preference entry of the same name that is cleared but never written here.
 */
#include "storage/storage_service.h"

#include "core/failure_kind.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"

#include <QDateTime>

namespace {

// These names are what is stored: changing one leaves the value under the old name unread. kToken
// and kVaultSecretKey name entries in the secure store and also the clear copies removed from the
// preferences.
const QString kToken = QStringLiteral("trvx-token");
const QString kDeviceId = QStringLiteral("trvx-device-id");
const QString kLanguageKey = QStringLiteral("trvx-language");
const QString kSidebarPinned = QStringLiteral("trvx-sidebar-pinned");
const QString kTerminalPrefix = QStringLiteral("trvx-terminal-");
const QString kTablePageSizeKey = QStringLiteral("trvx-table-page-size");
const QString kToastPositionKey = QStringLiteral("trvx-message-toast-position");
const QString kMessageSoundKey = QStringLiteral("trvx-message-sound");
const QString kVaultSecretKey = QStringLiteral("trvx-vault-secret-key");
const QString kVaultPublicKey = QStringLiteral("trvx-vault-public-key");
const QString kVaultKeyRemembered = QStringLiteral("trvx-vault-key-remembered");
const QString kVaultKeepAfterLogout = QStringLiteral("trvx-vault-keep-after-logout");
const QString kVaultStorageCheck = QStringLiteral("trvx-vault-secure-storage-check");
const QString kWorkspaceSessionsPrefix = QStringLiteral("trvx-workspace-sessions");
const QString kWorkspaceTabOrderPrefix = QStringLiteral("trvx-workspace-tab-order");
const QString kWorkspaceFrontTabPrefix = QStringLiteral("trvx-workspace-front-tab");

// Joins prefix, account and device with dots, so each pair has its own entry: account 7 on device
// a1 gives trvx-workspace-sessions.7.a1, and with the tab order prefix
// trvx-workspace-tab-order.7.a1.
QString workspaceSessionsKey(const QString &accountId, const QString &deviceId,
                             const QString &prefix = kWorkspaceSessionsPrefix)
{
    return prefix + QLatin1Char('.') + accountId + QLatin1Char('.') + deviceId;
}

const QString kTablePageSizeSetting = QStringLiteral("table_page_size");
const QString kToastPositionSetting = QStringLiteral("message_toast_position");
const QString kMessageSoundSetting = QStringLiteral("message_sound");

bool isNonEmpty(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

} // namespace

const QString StorageService::kThemeKey = QStringLiteral("trvx-theme");

StorageService::StorageService(PreferenceStore &preferences, SecureStore &secureStore)
    : _preferences(preferences), _secureStore(secureStore)
{
}

const QStringList &StorageService::terminalSettingNames()
{
    static const QStringList names = {
        QStringLiteral("fontFamily"), QStringLiteral("fontSize"), QStringLiteral("cursorStyle"),
        QStringLiteral("cursorBlink"), QStringLiteral("terminalDefaultLayout"),
        QStringLiteral("terminalMaxColumns"), QStringLiteral("scrollback"),
    };
    return names;
}

// Null means no entry or a null one. An entry holding an empty text comes back as an empty text,
// so callers that need content test it with isNonEmpty.
std::optional<QString> StorageService::text(const QString &key) const
{
    const auto value = _preferences.value(key);
    if (!value || value->isNull())
        return std::nullopt;
    return value->toString();
}

// A missing entry reads as false. Values kept as text convert too: "true" gives true, while
// "false", "0" and an empty text give false.
bool StorageService::flag(const QString &key) const
{
    const auto value = _preferences.value(key);
    return value && value->toBool();
}

QCoro::Task<std::optional<QString>> StorageService::getToken()
{
    // The loaded flag is separate from the cached value because having no token is an answer too:
    // after removeToken this returns null without another read.
    if (_tokenLoaded)
        co_return std::optional<QString>(_cachedToken); // a copy: QCoro moves from lvalues

    std::optional<QString> token = co_await trySecureRead(kToken);
    if (!isNonEmpty(token)) {
        token.reset();
        const auto legacy = text(kToken);
        if (isNonEmpty(legacy)) {
            // A token left in clear by an earlier version moves to the secure store.
            // When the move fails it is dropped all the same: the user signs in again
            // rather than keep the token readable in the preference file.
            co_await trySecureWrite(kToken, *legacy);
            _preferences.remove(kToken);
            token = legacy;
        }
    }
    // A setToken/removeToken that ran while we were reading holds the newer value.
    if (_tokenLoaded)
        co_return std::optional<QString>(_cachedToken); // a copy: QCoro moves from lvalues
    // Later calls are answered from memory, even when nothing was found or the read failed.
    _cachedToken = token;
    _tokenLoaded = true;
    co_return token;
}

QCoro::Task<> StorageService::setToken(QString token)
{
    // The cache is set before the first co_await, so a getToken suspended in its own read finds
    // the newer value when it resumes. The write's result is not checked: if the store refuses the
    // token, it lasts no longer than this object.
    _cachedToken = token;
    _tokenLoaded = true;
    co_await trySecureWrite(kToken, token);
    _preferences.remove(kToken);
}

QCoro::Task<> StorageService::removeToken()
{
    // Marked as loaded with no value, so getToken does not read back an entry whose deletion
    // failed or is still under way.
    _cachedToken.reset();
    _tokenLoaded = true;
    co_await trySecureDelete(kToken);
    _preferences.remove(kToken);
}

std::optional<QString> StorageService::getDeviceId() const
{
    return text(kDeviceId);
}

std::optional<QString> StorageService::getTheme() const
{
    return text(kThemeKey);
}

void StorageService::setTheme(const QString &theme)
{
    _preferences.setValue(kThemeKey, theme);
}

std::optional<QString> StorageService::getLanguage() const
{
    return text(kLanguageKey);
}

void StorageService::setLanguage(const QString &language)
{
    _preferences.setValue(kLanguageKey, language);
}

bool StorageService::getSidebarPinned() const
{
    return flag(kSidebarPinned);
}

void StorageService::setSidebarPinned(bool pinned)
{
    _preferences.setValue(kSidebarPinned, pinned);
}

SettingsMap StorageService::getTerminalSettings() const
{
    SettingsMap settings;
    for (const QString &name : terminalSettingNames()) {
        const auto value = text(kTerminalPrefix + name);
        if (isNonEmpty(value))
            settings.insert(name, *value);
    }
    return settings;
}

// Writes just the entries given; names left out keep their stored value. Keys should come from
// terminalSettingNames, because reading and clearing walk that list.
void StorageService::setTerminalSettings(const SettingsMap &settings)
{
    for (auto it = settings.begin(); it != settings.end(); ++it)
        _preferences.setValue(kTerminalPrefix + it.key(), it.value());
}

void StorageService::clearTerminalSettings()
{
    for (const QString &name : terminalSettingNames())
        _preferences.remove(kTerminalPrefix + name);
}

SettingsMap StorageService::getTableSettings() const
{
    SettingsMap settings;
    const auto pageSize = text(kTablePageSizeKey);
    if (isNonEmpty(pageSize))
        settings.insert(kTablePageSizeSetting, *pageSize);
    return settings;
}

std::optional<QString> StorageService::getWorkspaceSessions(const QString &accountId, const QString &deviceId) const
{
    return text(workspaceSessionsKey(accountId, deviceId));
}

void StorageService::setWorkspaceSessions(const QString &accountId, const QString &deviceId, const QString &json)
{
    setOrRemove(workspaceSessionsKey(accountId, deviceId), json);
}

std::optional<QString> StorageService::getWorkspaceTabOrder(const QString &accountId, const QString &deviceId) const
{
    return text(workspaceSessionsKey(accountId, deviceId, kWorkspaceTabOrderPrefix));
}

void StorageService::setWorkspaceTabOrder(const QString &accountId, const QString &deviceId, const QString &json)
{
    setOrRemove(workspaceSessionsKey(accountId, deviceId, kWorkspaceTabOrderPrefix), json);
}

std::optional<QString> StorageService::getWorkspaceFrontTab(const QString &accountId, const QString &deviceId) const
{
    return text(workspaceSessionsKey(accountId, deviceId, kWorkspaceFrontTabPrefix));
}

void StorageService::setWorkspaceFrontTab(const QString &accountId, const QString &deviceId, const QString &key)
{
    setOrRemove(workspaceSessionsKey(accountId, deviceId, kWorkspaceFrontTabPrefix), key);
}

// An empty text deletes the entry, so the matching getter then returns null rather than an empty
// text.
void StorageService::setOrRemove(const QString &key, const QString &value)
{
    if (value.isEmpty())
        _preferences.remove(key);
    else
        _preferences.setValue(key, value);
}

void StorageService::setTableSettings(const SettingsMap &settings)
{
    if (settings.contains(kTablePageSizeSetting))
        _preferences.setValue(kTablePageSizeKey, settings.value(kTablePageSizeSetting));
}

SettingsMap StorageService::getMessageNotificationSettings() const
{
    SettingsMap settings;
    const auto position = text(kToastPositionKey);
    if (isNonEmpty(position))
        settings.insert(kToastPositionSetting, *position);
    const auto sound = text(kMessageSoundKey);
    if (isNonEmpty(sound))
        settings.insert(kMessageSoundSetting, *sound);
    return settings;
}

// Each setting is saved on its own: a map holding message_sound alone leaves the stored toast
// position unchanged.
void StorageService::setMessageNotificationSettings(const SettingsMap &settings)
{
    if (settings.contains(kToastPositionSetting))
        _preferences.setValue(kToastPositionKey, settings.value(kToastPositionSetting));
    if (settings.contains(kMessageSoundSetting))
        _preferences.setValue(kMessageSoundKey, settings.value(kMessageSoundSetting));
}

QCoro::Task<> StorageService::setVaultKey(QString publicKey, QString secretKey)
{
    // The secret goes first because the secure store may refuse it. The public key and then the
    // flag follow once it is stored, so a first save does not read as remembered before both
    // halves are there.
    const bool written = co_await trySecureWrite(kVaultSecretKey, secretKey);
    if (!written) {
        // Also clears what an earlier setVaultKey left, so the flag and the public key do not
        // outlive a secret that could not be replaced.
        co_await removeVaultKey();
        throw StateError(FailureKind::VaultSecureStorageUnavailable,
                         QStringLiteral("Secure vault storage is not available."));
    }
    _preferences.setValue(kVaultPublicKey, publicKey);
    _preferences.setValue(kVaultKeyRemembered, true);
}

QCoro::Task<std::optional<QString>> StorageService::getVaultSecretKey()
{
    return readSecureOnlyString();
}

std::optional<QString> StorageService::getVaultPublicKey() const
{
    return text(kVaultPublicKey);
}

bool StorageService::hasRememberedVaultKey() const
{
    return flag(kVaultKeyRemembered);
}

QCoro::Task<> StorageService::removeVaultKey()
{
    // A SecureStoreError is swallowed in the wrapper, so it does not keep the preference entries
    // from being removed.
    co_await trySecureDelete(kVaultSecretKey);
    _preferences.remove(kVaultSecretKey);
    _preferences.remove(kVaultPublicKey);
    _preferences.remove(kVaultKeyRemembered);
}

bool StorageService::getKeepVaultAfterLogout() const
{
    return flag(kVaultKeepAfterLogout);
}

void StorageService::setKeepVaultAfterLogout(bool keep)
{
    // False is stored as no entry, which flag reads as false.
    if (keep)
        _preferences.setValue(kVaultKeepAfterLogout, true);
    else
        _preferences.remove(kVaultKeepAfterLogout);
}

QCoro::Task<bool> StorageService::isVaultSecureStorageAvailable()
{
    // Tries a real write under a key of its own, leaving the vault's entry alone. The value is the
    // time in milliseconds times 1000, so 1700000000000 becomes 1700000000000000, and checks made
    // at different times write different values.
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    const bool written = co_await trySecureWrite(kVaultStorageCheck, now);
    // The probe entry is removed whatever the write gave; the answer rests on the write alone.
    co_await trySecureDelete(kVaultStorageCheck);
    co_return written;
}

QCoro::Task<std::optional<QString>> StorageService::trySecureRead(QString key)
{
    try {
        // Awaited inside the try so that a failure thrown by the store's task is caught here.
        // Exceptions other than SecureStoreError pass through to the caller.
        co_return co_await _secureStore.read(key);
    } catch (const SecureStoreError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> StorageService::trySecureWrite(QString key, QString value)
{
    try {
        co_await _secureStore.write(key, value);
        co_return true;
    } catch (const SecureStoreError &) {
        co_return false;
    }
}

QCoro::Task<> StorageService::trySecureDelete(QString key)
{
    try {
        co_await _secureStore.remove(key);
    } catch (const SecureStoreError &) {
    }
}

// The secret key is never read from the preferences; a copy left there by an
// earlier version is removed whenever the secure entry reads empty.
QCoro::Task<std::optional<QString>> StorageService::readSecureOnlyString()
{
    const auto value = co_await trySecureRead(kVaultSecretKey);
    if (isNonEmpty(value))
        co_return value;
    // Reached on a failed read too, as trySecureRead gives null for both.
    _preferences.remove(kVaultSecretKey);
    co_return std::nullopt;
}
