#pragma once

#include "storage/preference_store.h"

#include <QSettings>

// Preferences in an INI file of the user's config folder.
class SettingsFilePreferenceStore : public PreferenceStore {
public:
    explicit SettingsFilePreferenceStore(const QString &filePath);

    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    void flush();

    mutable QSettings _settings;
};
