#pragma once

#include "storage/storage_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

enum class AppToastType { Info, Success, Error };
enum class AppToastSound { Click, Alert };

// Short notices floating in a corner of the window for 4 s. Where they appear and
// whether they sound follows the user's settings ("message_toast_position",
// "message_sound"). Messages are shown as plain text.
class AppToast {
public:
    static constexpr int kLifetimeMs = 4000;

    static void show(QWidget *context, const SettingsMap &settings, const QString &message,
                     AppToastType type = AppToastType::Info);
    static void success(QWidget *context, const SettingsMap &settings, const QString &message);
    static void error(QWidget *context, const SettingsMap &settings, const QString &message);

    // The toasts now shown, oldest first.
    static QList<QWidget *> entries();
    // The position a setting value stands for; "top-right" for anything unknown.
    static QString normalizePosition(const std::optional<QString> &value);
    // Replaces the system sounds (tests).
    static void setSoundPlayer(std::function<void(AppToastSound)> player);

private:
    friend class AppToastOverlay;

    static bool shouldSuppress(const QString &message);
    static void playSound(const std::optional<QString> &sound);
    static void remove(QWidget *entry);

    static QList<QPointer<QWidget>> _entries;
};
