/*
 * Checks a proposed account name in three stages (empty, malformed, reserved) and returns the
 * first refusal that applies, so the user reads the most basic problem first.
 */
#include "remote_exec/remote_username.h"

#include "core/failure_kind.h"

#include <QRegularExpression>
#include <QSet>

std::optional<NameRefusal> validateRemoteUsername(const QString &name)
{
    // One leading character plus up to 31 more gives the limit of 32. Digits and hyphens are
    // refused in first place: "web-1" passes, "1web" does not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_-]{0,31}$"));
    static const QSet<QString> reserved{
        QStringLiteral("root"),   QStringLiteral("daemon"), QStringLiteral("bin"),      QStringLiteral("sys"),
        QStringLiteral("sync"),   QStringLiteral("games"),  QStringLiteral("man"),      QStringLiteral("lp"),
        QStringLiteral("mail"),   QStringLiteral("news"),   QStringLiteral("uucp"),     QStringLiteral("proxy"),
        QStringLiteral("www-data"), QStringLiteral("backup"), QStringLiteral("list"),   QStringLiteral("irc"),
        QStringLiteral("gnats"),  QStringLiteral("nobody"), QStringLiteral("systemd-network"),
        QStringLiteral("systemd-resolve")};
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return NameRefusal{FailureKind::RemoteUserNameRequired, QStringLiteral("Remote username is required.")};
    if (!pattern.match(trimmed).hasMatch())
        return NameRefusal{FailureKind::RemoteUserNameInvalid,
                           QStringLiteral("Use 1-32 lowercase letters, numbers, underscore, or hyphen. Start with a letter or underscore.")};
    // The set holds lowercase names only, which is enough here: "Root" has already been refused by
    // the pattern. The accepted name is not handed back, so a caller must trim it itself before
    // use.
    if (reserved.contains(trimmed))
        return NameRefusal{FailureKind::RemoteUserNameReserved, QStringLiteral("This remote username is reserved.")};
    return std::nullopt;
}
