/*
 * Decides whether a name may be used for a managed account by testing three rules in turn and
 * returning the first refusal with its kind and text.
 */
#include "remote_exec/managed_account_names.h"

#include "core/failure_kind.h"

std::optional<NameRefusal> managed_account_names::refusal(const QString &user, const QString &administratorLogin)
{
    if (user.startsWith(QLatin1Char('_')))
        return NameRefusal{FailureKind::ManagedNameSystemAccount, QStringLiteral("Names starting with \"_\" belong to system accounts.")};
    // A blank login, the default, switches this rule off. Only the login is trimmed: " Admin "
    // refuses "admin".
    if (!administratorLogin.trimmed().isEmpty() && user.compare(administratorLogin.trimmed(), Qt::CaseInsensitive) == 0)
        return NameRefusal{FailureKind::ManagedNameIsAdministrator,
                           QStringLiteral("The managed account must be different from the login that administers the host.")};
    if (isWindowsBuiltIn(user))
        return NameRefusal{FailureKind::RemoteUserNameReserved, QStringLiteral("This remote username is reserved.")};
    return std::nullopt;
}

// Compares whole names without case, so "Guest" matches and "guest2" does not.
bool managed_account_names::isWindowsBuiltIn(const QString &user)
{
    for (const char *name : {"administrator", "guest", "defaultaccount", "wdagutilityaccount", "defaultuser0", "system",
                             "localsystem", "networkservice", "localservice"}) {
        if (user.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
