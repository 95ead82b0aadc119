#include "storage/settings_file_preference_store.h"

#include "core/errors.h"

SettingsFilePreferenceStore::SettingsFilePreferenceStore(const QString &filePath)
    : _settings(filePath, QSettings::IniFormat)
{
}

std::optional<QVariant> SettingsFilePreferenceStore::value(const QString &key) const
{
    if (!_settings.contains(key))
        return std::nullopt;
    return _settings.value(key);
}

void SettingsFilePreferenceStore::setValue(const QString &key, const QVariant &value)
{
    _settings.setValue(key, value);
    flush();
}

void SettingsFilePreferenceStore::remove(const QString &key)
{
    _settings.remove(key);
    flush();
}

void SettingsFilePreferenceStore::flush()
{
    _settings.sync();
    if (_settings.status() != QSettings::NoError)
        throw AppError(QStringLiteral("Could not save the settings file %1.").arg(_settings.fileName()));
}
