#pragma once

#include "core/notifier.h"
#include "settings/navigation.h"
#include "storage/storage_service.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;

// One language the app can show, in the order the language choosers list them.
struct AppLanguage {
    QString name;  // "english", "chinese-simplified", ...
    QString label; // the language's own name
    QLocale locale;
};

const QList<AppLanguage> &applicationLanguages();
// The locale of a language name; English for anything else.
QLocale localeFromApplicationLanguage(const QString &name);
// The font the terminal views use when the setting names none that is usable.
QString defaultTerminalFontFamily();

// The user settings: one map of text keys to text values. Device-local keys are
// validated on every write, persisted through StorageService and never taken from
// the server; every other key comes from the cloud's "/settings".
class SettingsNotifier : public StateNotifier<SettingsMap> {
    Q_OBJECT
public:
    SettingsNotifier(ApiService &api, StorageService &storage, HostTerminalLayoutNotifier &hostTerminalLayout,
                     ErrorSink &errors, QObject *parent = nullptr);

    // Keys the server can never set.
    static const QStringList &deviceLocalKeys();

    // The sanitisers keep only the valid entries of their input.
    static SettingsMap sanitizeTerminalSettings(const SettingsMap &input);
    static SettingsMap sanitizeMessageNotificationSettings(const SettingsMap &input);
    static SettingsMap sanitizeTableSettings(const SettingsMap &input);
    static bool isAppLanguage(const std::optional<QString> &name);

    // Preference store failures of these pass to the caller; an update that fails
    // while persisting publishes nothing.
    void loadLocal();
    void updateTerminalLocal(const SettingsMap &settings);
    void resetTerminalLocal();
    void updateLanguageLocal(const QString &name);
    void updateMessageNotificationsLocal(const SettingsMap &settings);
    void updateTablePageSizeLocal(const QString &size);
    void bumpFontSize(int delta);
    void resetFontSize();

    // GET "/settings"; never fails (a failure is reported, the state stays).
    QCoro::Task<> fetch();
    void applyRemote(const SettingsMap &settings);
    // Settings the user just changed elsewhere (the web settings page), pushed by the cloud:
    // the synced keys as applyRemote, and a valid language or notification choice, which
    // this device then keeps as its own.
    void applyPushed(const SettingsMap &settings);
    // Drops the server-synced settings of the account that signed out; the
    // device-local ones stay.
    void clearRemote();

    double fontSize() const;
    QString terminalDefaultLayout() const;

private:
    void publish(SettingsMap next);
    void syncTerminalLayout();

    ApiService &_api;
    StorageService &_storage;
    HostTerminalLayoutNotifier &_hostTerminalLayout;
    ErrorSink &_errors;
    // Bumped by clearRemote so that a fetch still under way for the previous
    // account does not bring its settings back.
    quint64 _remoteGeneration = 0;
};

// The app locale, following "application_language" of the settings.
class AppLocaleNotifier : public StateNotifier<QLocale> {
    Q_OBJECT
public:
    explicit AppLocaleNotifier(SettingsNotifier &settings, QObject *parent = nullptr);

private:
    void follow();

    SettingsNotifier &_settings;
};
