#include "storage/settings_file_preference_store.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The file holds known hosts, the device id, the vault's public key and SFTP history: the
// folder and the file are the user's alone, and an older, looser pair is tightened.
// Returns the path once the folder and the file are private.
const QString &preparedPrivateFile(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(filePath);
    if (!file.exists())
        file.open(QIODevice::WriteOnly, owner);
    else
        file.setPermissions(owner);
    return filePath;
}

} // namespace

SettingsFilePreferenceStore::SettingsFilePreferenceStore(const QString &filePath)
    : _settings(preparedPrivateFile(filePath), QSettings::IniFormat)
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
        throw AppError(FailureKind::LocalCouldNotWrite,
                       QStringLiteral("Could not save the settings file %1.").arg(_settings.fileName()),
                       {_settings.fileName()});
}
