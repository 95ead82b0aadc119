#pragma once

#include "config/theme.h"
#include "core/notifier.h"

#include <QString>
#include <optional>

class StorageService;

// The chosen look, remembered on the device as "light" or "dark". Dark until loaded.
class ThemeNotifier : public StateNotifier<ThemeMode> {
    Q_OBJECT
public:
    explicit ThemeNotifier(StorageService &storage, QObject *parent = nullptr);

    // Preference store failures pass to the caller.
    void loadTheme();
    // Shows the new mode first, then stores "light" or "dark".
    void setTheme(const QString &name);
    // Light exactly for "light"; anything else, none included, is dark.
    void applyTheme(const std::optional<QString> &name);

    ThemeDescription theme() const;

private:
    StorageService &_storage;
};
