/*
 * Turns a permissions object into at most three lines of text, one each for the account, the
 * client and the host notes. Each part is gathered in its own list, and an empty list drops its
 * line. The account and client lists are filled only for RDP on Windows, while the notes are
 * gathered for every system and protocol.
 */
#include "features/remote_accounts/permission_policy.h"

#include <QJsonArray>
#include <QStringList>

namespace {

// Only a JSON true counts as granted. A missing key, null, 1 or the string "true" all read as not
// granted, so an incomplete object yields the stricter text.
bool granted(const QJsonObject &permissions, const char *key)
{
    return permissions.value(QLatin1String(key)) == QJsonValue(true);
}

} // namespace

QString managedPermissionPolicy(const QJsonObject &permissions, bool rdp, const QString &system, const QString &privilege)
{
    QStringList account;
    QStringList client;
    if (rdp && system == QLatin1String("windows")) {
        account.append(granted(permissions, "allow_password_change") ? QStringLiteral("managed account may change its password")
                                                                     : QStringLiteral("managed account password changes blocked"));
        // Any privilege other than "none" is reported as administrator, as the Windows text knows
        // just these two levels.
        account.append(privilege == QLatin1String("none") ? QStringLiteral("standard Windows user")
                                                          : QStringLiteral("local administrator"));
        for (const auto &[key, name] : {std::pair{"allow_clipboard", "clipboard"}, std::pair{"allow_audio", "audio playback"},
                                        std::pair{"allow_microphone", "microphone"},
                                        std::pair{"allow_multiple_monitors", "multiple monitors"}}) {
            if (!granted(permissions, key))
                client.append(QLatin1String(name) + QStringLiteral(" blocked"));
        }
        if (!granted(permissions, "allow_drive_redirection"))
            client.append(QStringLiteral("drive redirection unavailable"));
        if (!granted(permissions, "allow_printer_redirection"))
            client.append(QStringLiteral("printer redirection unavailable"));
    }
    QStringList notes;
    const QJsonValue ips = permissions.value(QStringLiteral("allowed_ips"));
    // A missing, empty or wrongly typed value adds no note; the limits below follow the same rule.
    if (ips.isArray() && !ips.toArray().isEmpty())
        notes.append(QStringLiteral("Allowed IPs require a host/network enforcement profile"));
    const QJsonValue limits = permissions.value(QStringLiteral("resource_limits"));
    if (limits.isObject() && !limits.toObject().isEmpty())
        notes.append(QStringLiteral("resource limits are retained as managed policy metadata"));
    // One ungranted key is enough for the note, and the break keeps it from appearing up to four
    // times.
    for (const char *key : {"allow_application_install", "allow_system_settings", "allow_user_management", "allow_command_shell"}) {
        if (!granted(permissions, key)) {
            notes.append(QStringLiteral("desktop application and system restrictions depend on Windows edition and AppLocker/WDAC policy"));
            break;
        }
    }
    QStringList lines;
    if (!account.isEmpty())
        lines.append(QStringLiteral("Account policy: ") + account.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (!client.isEmpty())
        lines.append(QStringLiteral("Tarvex client policy: ") + client.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (!notes.isEmpty())
        lines.append(QStringLiteral("Host policy notes: ") + notes.join(QStringLiteral("; ")) + QLatin1Char('.'));
    // The default text needs all three lists empty. An empty object on Linux does not get there:
    // its four ungranted keys above already produce a notes line.
    return lines.isEmpty() ? QStringLiteral("Default managed permissions applied.") : lines.join(QLatin1Char('\n'));
}
