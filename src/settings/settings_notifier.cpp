/*
 * Holds the user settings as one map of texts and derives the host terminal layout and the app
 * locale from it. Local updates are sanitised, stored and then merged into the map; values from
 * the cloud lose their device-local keys, are merged and are not stored here. A pushed change
 * takes both ways, since its language and notification choices become local ones. Changes to the
 * map end in publish, which also passes the layout on, and AppLocaleNotifier follows the map
 * through its change signal.
 */
#include "settings/settings_notifier.h"

#include "core/json_read.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kFontFamily = QStringLiteral("fontFamily");
const QString kFontSize = QStringLiteral("fontSize");
const QString kCursorStyle = QStringLiteral("cursorStyle");
const QString kCursorBlink = QStringLiteral("cursorBlink");
const QString kTerminalDefaultLayout = QStringLiteral("terminalDefaultLayout");
const QString kTerminalMaxColumns = QStringLiteral("terminalMaxColumns");
const QString kScrollback = QStringLiteral("scrollback");
const QString kLanguage = QStringLiteral("application_language");
const QString kToastPosition = QStringLiteral("message_toast_position");
const QString kMessageSound = QStringLiteral("message_sound");
const QString kTablePageSize = QStringLiteral("table_page_size");

const QString kEnglish = QStringLiteral("english");
const QString kGrid = QStringLiteral("grid");
const QString kTabs = QStringLiteral("tabs");
constexpr double kDefaultFontSize = 14;
// The sanitiser and bumpFontSize share these bounds, so a step never yields a size that the
// sanitiser would drop.
constexpr double kMinFontSize = 8;
constexpr double kMaxFontSize = 32;

const QStringList kToastPositions = {QStringLiteral("off"), QStringLiteral("top-left"), QStringLiteral("top-right"),
                                     QStringLiteral("bottom-left"), QStringLiteral("bottom-right")};
const QStringList kMessageSounds = {QStringLiteral("off"), QStringLiteral("chime"), QStringLiteral("ping"),
                                    QStringLiteral("bell"), QStringLiteral("pulse")};

// Keeps key when its value is one of the allowed texts.
void keepIfOneOf(const SettingsMap &input, SettingsMap &output, const QString &key, const QStringList &allowed)
{
    const auto it = input.find(key);
    if (it != input.end() && allowed.contains(it.value()))
        output.insert(key, it.value());
}

// Text such as "inf" or "nan" parses as a number, hence the separate test for a finite value.
// Empty text gives none.
std::optional<double> readDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Entries of top win: {a: 1, b: 2} under {b: 3} gives {a: 1, b: 3}. Keys that top lacks stay as
// they were.
SettingsMap mergedOver(SettingsMap base, const SettingsMap &top)
{
    for (auto it = top.begin(); it != top.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

SettingsMap withoutDeviceLocalKeys(SettingsMap settings)
{
    for (const QString &key : SettingsNotifier::deviceLocalKeys())
        settings.remove(key);
    return settings;
}

} // namespace

const QList<AppLanguage> &applicationLanguages()
{
    // English has to stay first, because localeFromApplicationLanguage falls back on the front
    // entry.
    static const QList<AppLanguage> languages = {
        {kEnglish, QStringLiteral("English"), QLocale(QLocale::English)},
        {QStringLiteral("spanish"), QStringLiteral("Español"), QLocale(QLocale::Spanish)},
        {QStringLiteral("french"), QStringLiteral("Français"), QLocale(QLocale::French)},
        {QStringLiteral("german"), QStringLiteral("Deutsch"), QLocale(QLocale::German)},
        {QStringLiteral("russian"), QStringLiteral("Русский"), QLocale(QLocale::Russian)},
        {QStringLiteral("uzbek"), QStringLiteral("O'zbek"), QLocale(QLocale::Uzbek)},
        {QStringLiteral("turkish"), QStringLiteral("Türkçe"), QLocale(QLocale::Turkish)},
        {QStringLiteral("chinese-simplified"), QStringLiteral("简体中文"),
         QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory)},
    };
    return languages;
}

QLocale localeFromApplicationLanguage(const QString &name)
{
    for (const AppLanguage &language : applicationLanguages()) {
        if (language.name == name)
            return language.locale;
    }
    return applicationLanguages().front().locale;
}

QString defaultTerminalFontFamily()
{
    return QStringLiteral("DejaVu Sans Mono");
}

SettingsNotifier::SettingsNotifier(ApiService &api, StorageService &storage,
                                   HostTerminalLayoutNotifier &hostTerminalLayout, ErrorSink &errors,
                                   QObject *parent)
    : StateNotifier(SettingsMap{}, parent), _api(api), _storage(storage), _hostTerminalLayout(hostTerminalLayout),
      _errors(errors)
{
}

const QStringList &SettingsNotifier::deviceLocalKeys()
{
    // The theme has no sanitiser here, but being listed keeps a server value for it out and lets
    // it survive clearRemote.
    static const QStringList keys = StorageService::terminalSettingNames()
        + QStringList{kLanguage, QStringLiteral("application_theme"), kToastPosition, kMessageSound, kTablePageSize};
    return keys;
}

// Entries that are missing or not valid are left out without an error, so the result may be empty;
// the update methods take that as nothing to do.
SettingsMap SettingsNotifier::sanitizeTerminalSettings(const SettingsMap &input)
{
    SettingsMap output;
    const QString family = input.value(kFontFamily).trimmed();
    if (!family.isEmpty())
        output.insert(kFontFamily, family);

    // 7.9 is too small, while 32.4 still counts as 32 once rounded.
    if (const auto size = readDecimal(input.value(kFontSize)); size && *size >= kMinFontSize) {
        const double rounded = std::round(*size);
        // Tested after rounding: "14.6" is kept as "15", while "32.5" rounds to 33 and is dropped.
        if (rounded <= kMaxFontSize)
            output.insert(kFontSize, QString::number(static_cast<int>(rounded)));
    }

    // These choices are compared exactly, so "Block" or " bar" is dropped.
    keepIfOneOf(input, output, kCursorStyle, {QStringLiteral("block"), QStringLiteral("underline"), QStringLiteral("bar")});
    keepIfOneOf(input, output, kCursorBlink, {QStringLiteral("true"), QStringLiteral("false")});
    keepIfOneOf(input, output, kTerminalDefaultLayout, {kTabs, kGrid});
    keepIfOneOf(input, output, kTerminalMaxColumns,
                {QStringLiteral("auto"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});

    bool ok = false;
    // The number is written back in plain form, so " 01000 " becomes "1000". Text that is no
    // integer, or one too large for int, clears ok; 999 and 50001 fail the range.
    const int scrollback = input.value(kScrollback).trimmed().toInt(&ok, 10);
    if (ok && scrollback >= 1000 && scrollback <= 50000)
        output.insert(kScrollback, QString::number(scrollback));
    return output;
}

SettingsMap SettingsNotifier::sanitizeMessageNotificationSettings(const SettingsMap &input)
{
    SettingsMap output;
    keepIfOneOf(input, output, kToastPosition, kToastPositions);
    keepIfOneOf(input, output, kMessageSound, kMessageSounds);
    return output;
}

SettingsMap SettingsNotifier::sanitizeTableSettings(const SettingsMap &input)
{
    SettingsMap output;
    keepIfOneOf(input, output, kTablePageSize,
                {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")});
    return output;
}

// Compares with the name and not the label: "english" is a language, "English" is not. Taking an
// optional lets loadLocal pass a stored value that may be absent.
bool SettingsNotifier::isAppLanguage(const std::optional<QString> &name)
{
    if (!name)
        return false;
    for (const AppLanguage &language : applicationLanguages()) {
        if (language.name == *name)
            return true;
    }
    return false;
}

void SettingsNotifier::loadLocal()
{
    // All reads come before the first change, so a read that throws leaves both the map and the
    // store as they were.
    const auto language = _storage.getLanguage();
    const SettingsMap message = _storage.getMessageNotificationSettings();
    const SettingsMap table = _storage.getTableSettings();
    const SettingsMap terminal = _storage.getTerminalSettings();

    SettingsMap local;
    if (isAppLanguage(language)) {
        local.insert(kLanguage, *language);
    } else {
        // An absent or unknown language is also replaced in the store, so the next start finds a
        // valid one.
        local.insert(kLanguage, kEnglish);
        _storage.setLanguage(kEnglish);
    }
    // The defaults stand in for missing keys and pass through the same check as stored values, so
    // a default must be in the allowed list too.
    local.insert(sanitizeMessageNotificationSettings(
        {{kToastPosition, message.value(kToastPosition, QStringLiteral("top-right"))},
         {kMessageSound, message.value(kMessageSound, QStringLiteral("chime"))}}));
    local.insert(sanitizeTableSettings({{kTablePageSize, table.value(kTablePageSize, QStringLiteral("10"))}}));
    // No defaults are filled in for the terminal; readers such as fontSize supply their own.
    local.insert(sanitizeTerminalSettings(terminal));
    // Merged over the current map so that settings already received from the cloud survive a
    // reload.
    publish(mergedOver(state(), local));
}

// Members are used after the request returns, so this object has to outlive the task.
QCoro::Task<> SettingsNotifier::fetch()
{
    const quint64 generation = _remoteGeneration;
    try {
        const QJsonObject response = co_await _api.get(QStringLiteral("/settings"));
        // If clearRemote ran meanwhile, say from generation 3 to 4, the answer belongs to the
        // account that left and is dropped.
        if (generation != _remoteGeneration)
            co_return;
        SettingsMap remote;
        // The map holds text only, so numbers and booleans of the response are turned into text
        // first.
        for (auto it = response.begin(); it != response.end(); ++it)
            remote.insert(it.key(), json::textOf(it.value()));
        applyRemote(withoutDeviceLocalKeys(remote));
    } catch (const std::exception &error) {
        _errors.report(error, QStringLiteral("settings"), QStringLiteral("settings.fetch"));
    }
}

// Merges instead of replacing: a key the server no longer sends keeps its last value until
// clearRemote. Input with nothing but device-local keys publishes nothing.
void SettingsNotifier::applyRemote(const SettingsMap &settings)
{
    const SettingsMap remote = withoutDeviceLocalKeys(settings);
    if (remote.isEmpty())
        return;
    publish(mergedOver(state(), remote));
}

void SettingsNotifier::applyPushed(const SettingsMap &settings)
{
    // Strips the device-local keys; the language and notification choices are picked from the
    // untouched input below. Others, such as the table page size, are ignored. The parts are
    // published one by one, so listeners may see steps in between.
    applyRemote(settings);
    if (settings.contains(kLanguage) && isAppLanguage(settings.value(kLanguage)))
        updateLanguageLocal(settings.value(kLanguage));
    const SettingsMap notifications = sanitizeMessageNotificationSettings(settings);
    if (!notifications.isEmpty())
        updateMessageNotificationsLocal(notifications);
}

void SettingsNotifier::clearRemote()
{
    // Raised even when there is nothing to drop, since a fetch may still be under way.
    ++_remoteGeneration;
    SettingsMap kept;
    for (const QString &key : deviceLocalKeys()) {
        if (state().contains(key))
            kept.insert(key, state().value(key));
    }
    // Without synced keys in the map there is no change to announce.
    if (kept != state())
        publish(kept);
}

void SettingsNotifier::updateTerminalLocal(const SettingsMap &settings)
{
    const SettingsMap valid = sanitizeTerminalSettings(settings);
    // A size of "40" alone, for example, leaves nothing valid, so neither the store nor the map is
    // touched.
    if (valid.isEmpty())
        return;
    _storage.setTerminalSettings(valid);
    publish(mergedOver(state(), valid));
}

// Removes the keys instead of writing defaults; a reader then uses its own, as fontSize returns 14
// for a missing key.
void SettingsNotifier::resetTerminalLocal()
{
    _storage.clearTerminalSettings();
    SettingsMap next = state();
    for (const QString &name : StorageService::terminalSettingNames())
        next.remove(name);
    publish(next);
}

// An unknown name is ignored. The app locale needs no call here, because AppLocaleNotifier reacts
// to the published map.
void SettingsNotifier::updateLanguageLocal(const QString &name)
{
    if (!isAppLanguage(name))
        return;
    _storage.setLanguage(name);
    SettingsMap next = state();
    next.insert(kLanguage, name);
    publish(next);
}

void SettingsNotifier::updateMessageNotificationsLocal(const SettingsMap &settings)
{
    const SettingsMap valid = sanitizeMessageNotificationSettings(settings);
    if (valid.isEmpty())
        return;
    _storage.setMessageNotificationSettings(valid);
    publish(mergedOver(state(), valid));
}

// Wraps the text in a map to reuse the sanitiser, so "25" is ignored and "50" is stored.
void SettingsNotifier::updateTablePageSizeLocal(const QString &size)
{
    const SettingsMap valid = sanitizeTableSettings({{kTablePageSize, size}});
    if (valid.isEmpty())
        return;
    _storage.setTableSettings(valid);
    publish(mergedOver(state(), valid));
}

double SettingsNotifier::fontSize() const
{
    const auto it = state().find(kFontSize);
    if (it == state().end())
        return kDefaultFontSize;
    return readDecimal(it.value()).value_or(kDefaultFontSize);
}

// The sum is clamped before it is compared: at 32 a step of 1 stays 32 and writes nothing, 14 plus
// 2 stores "16", and 9 minus 5 stops at 8.
void SettingsNotifier::bumpFontSize(int delta)
{
    const int next = static_cast<int>(std::trunc(std::clamp(fontSize() + delta, kMinFontSize, kMaxFontSize)));
    if (next != static_cast<int>(std::trunc(fontSize())))
        updateTerminalLocal({{kFontSize, QString::number(next)}});
}

// Touches the size alone and writes an explicit "14". A missing key already reads as 14, so
// nothing is written then.
void SettingsNotifier::resetFontSize()
{
    if (static_cast<int>(std::trunc(fontSize())) != static_cast<int>(kDefaultFontSize))
        updateTerminalLocal({{kFontSize, QString::number(static_cast<int>(kDefaultFontSize))}});
}

// Anything but "grid", a missing key included, means tabs.
QString SettingsNotifier::terminalDefaultLayout() const
{
    return state().value(kTerminalDefaultLayout) == kGrid ? kGrid : kTabs;
}

// Every change of the map may change the terminal layout setting, which the host
// terminal layout follows.
void SettingsNotifier::publish(SettingsMap next)
{
    // The state is set first, because syncTerminalLayout reads the layout from it.
    setState(std::move(next));
    syncTerminalLayout();
}

void SettingsNotifier::syncTerminalLayout()
{
    _hostTerminalLayout.set(terminalDefaultLayout());
}

// Takes the locale from the map as it is now, English if no language is set yet; later changes
// arrive through follow.
AppLocaleNotifier::AppLocaleNotifier(SettingsNotifier &settings, QObject *parent)
    : StateNotifier(localeFromApplicationLanguage(settings.state().value(QStringLiteral("application_language"), kEnglish)),
                    parent),
      _settings(settings)
{
    connect(&settings, &Notifier::changed, this, &AppLocaleNotifier::follow);
}

// Runs on each change of the settings, a font size included, so the locale is set only when it
// differs.
void AppLocaleNotifier::follow()
{
    const QLocale locale = localeFromApplicationLanguage(_settings.state().value(kLanguage, kEnglish));
    if (locale != state())
        setState(locale);
}
