/*
 * Serves preference reads from an INI file and answers both changing calls with a StateError, so a
 * caller that tries to write fails loudly instead of losing the change.
 */
#pragma once

#include "core/errors.h"
#include "core/failure_kind.h"
#include "storage/preference_store.h"

#include <QSettings>

// The app's preference file as the workspace sees it: read, never written (the app owns it).
class ReadOnlyPreferences : public PreferenceStore {
public:
    explicit ReadOnlyPreferences(const QString &filePath) : _settings(filePath, QSettings::IniFormat) {}

    std::optional<QVariant> value(const QString &key) const override
    {
        // contains() tells a missing key (none) from a stored value, which value() alone would
        // blur.
        return _settings.contains(key) ? std::optional<QVariant>(_settings.value(key)) : std::nullopt;
    }
    void setValue(const QString &, const QVariant &) override { refuse(); }
    void remove(const QString &) override { refuse(); }

private:
    [[noreturn]] static void refuse()
    {
        throw StateError(FailureKind::Unexpected,
                         QStringLiteral("The database workspace does not change the app's preferences."));
    }

    QSettings _settings;
};
