/*
 * Maps a theme name, stored or just chosen, to a ThemeMode kept as the notifier's state, from
 * which the theme description is built.
 */
#include "settings/theme_notifier.h"

#include "storage/storage_service.h"

ThemeNotifier::ThemeNotifier(StorageService &storage, QObject *parent)
    : StateNotifier(ThemeMode::Dark, parent), _storage(storage)
{
}

void ThemeNotifier::loadTheme()
{
    applyTheme(_storage.getTheme());
}

void ThemeNotifier::setTheme(const QString &name)
{
    applyTheme(name);
    // Stores the resulting mode, not the given name: "blue" is saved as "dark".
    _storage.setTheme(state() == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark"));
}

void ThemeNotifier::applyTheme(const std::optional<QString> &name)
{
    const ThemeMode mode = name == QStringLiteral("light") ? ThemeMode::Light : ThemeMode::Dark;
    if (mode != state())
        setState(mode);
}

ThemeDescription ThemeNotifier::theme() const
{
    return state() == ThemeMode::Light ? buildLightTheme() : buildDarkTheme();
}
