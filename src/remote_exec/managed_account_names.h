#pragma once

#include "remote_exec/remote_username.h"

#include <QString>
#include <optional>

// The names no managed account may take on any host, beyond validateRemoteUsername:
// names starting with "_" (system accounts on macOS and elsewhere), the Windows
// built-in and well-known accounts (compared without case), and the login that
// administers the host (any letter case). The refusal of `user`, or none.
namespace managed_account_names {
std::optional<NameRefusal> refusal(const QString &user, const QString &administratorLogin = {});
bool isWindowsBuiltIn(const QString &user);
} // namespace managed_account_names
