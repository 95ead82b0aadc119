#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferenceStore;
class SecureStore;

// Text keys to text values (settings and their stored subsets).
using SettingsMap = QMap<QString, QString>;

// The single access point to the preference store and the OS secure store.
// The session token and the vault's secret key live in the secure store only;
// everything else is a preference. Preference operations are synchronous like the
// store beneath them, and their failures pass to the caller. A platform failure of
// the secure store never escapes: reads give null, writes give false, deletes are
// ignored.
class StorageService {
public:
    StorageService(PreferenceStore &preferences, SecureStore &secureStore);

    // The seven terminal setting names, stored as "trvx-terminal-" + name.
    static const QStringList &terminalSettingNames();
    // The theme's preference; the database workspace reads it from the app's file.
    static const QString kThemeKey;

    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<> setToken(QString token);
    QCoro::Task<> removeToken();

    std::optional<QString> getDeviceId() const;

    std::optional<QString> getTheme() const;
    void setTheme(const QString &theme);

    std::optional<QString> getLanguage() const;
    void setLanguage(const QString &language);

    bool getSidebarPinned() const;
    void setSidebarPinned(bool pinned);

    SettingsMap getTerminalSettings() const;
    void setTerminalSettings(const SettingsMap &settings);
    void clearTerminalSettings();

    SettingsMap getTableSettings() const;
    void setTableSettings(const SettingsMap &settings);

    SettingsMap getMessageNotificationSettings() const;
    void setMessageNotificationSettings(const SettingsMap &settings);

    // Throws StateError("Secure vault storage is not available.") when the secure
    // store refuses the secret key; nothing of the remembered key is left then.
    QCoro::Task<> setVaultKey(QString publicKey, QString secretKey);
    QCoro::Task<std::optional<QString>> getVaultSecretKey();
    std::optional<QString> getVaultPublicKey() const;
    bool hasRememberedVaultKey() const;
    QCoro::Task<> removeVaultKey();

    // The workspace tabs of this device for one account, as the JSON text of an
    // array; an empty text removes the entry.
    std::optional<QString> getWorkspaceSessions(const QString &accountId, const QString &deviceId) const;
    void setWorkspaceSessions(const QString &accountId, const QString &deviceId, const QString &json);
    // The order of those tabs and of the SSH tabs beside them and in the hosts view, as
    // the JSON text of an array of keys; an empty text removes the entry.
    std::optional<QString> getWorkspaceTabOrder(const QString &accountId, const QString &deviceId) const;
    void setWorkspaceTabOrder(const QString &accountId, const QString &deviceId, const QString &json);
    // The key (as in that order) of the tab last in front; an empty text removes the entry.
    std::optional<QString> getWorkspaceFrontTab(const QString &accountId, const QString &deviceId) const;
    void setWorkspaceFrontTab(const QString &accountId, const QString &deviceId, const QString &key);

    bool getKeepVaultAfterLogout() const;
    void setKeepVaultAfterLogout(bool keep);

    QCoro::Task<bool> isVaultSecureStorageAvailable();

private:
    QCoro::Task<std::optional<QString>> trySecureRead(QString key);
    QCoro::Task<bool> trySecureWrite(QString key, QString value);
    QCoro::Task<> trySecureDelete(QString key);
    QCoro::Task<std::optional<QString>> readSecureOnlyString();

    std::optional<QString> text(const QString &key) const;
    bool flag(const QString &key) const;
    void setOrRemove(const QString &key, const QString &value);

    PreferenceStore &_preferences;
    SecureStore &_secureStore;
    bool _tokenLoaded = false;
    std::optional<QString> _cachedToken;
};
