#pragma once

#include "features/host_accounts/host_access_records.h"

#include <QString>

// The PowerShell scripts of a managed account on Windows, each sent as "-EncodedCommand"
// and holding no secret: the new account's password is made on the host inside the
// script and never leaves it. Names and markers enter as PowerShell literals.
//
// The member's key lives in the member's own profile (".ssh\authorized_keys"), never in
// administrators_authorized_keys, where every key opens every administrator. An
// administrator member gets a "Match User" block placed before sshd_config's
// "Match Group administrators" block, so OpenSSH reads the member's own file.
//
// No takeover: an existing account is used only when its full name is "Tarvex Managed
// User" and its RID is at least 1000.
namespace windows_account_scripts {
QString verifyOpenSshServer();
QString userExists(const QString &user);
QString createUser(const QString &user);
// `admin`: the member is an administrator (its sshd_config block is written too).
// `memberKeeps`: the member may change the key file.
QString installKey(const QString &user, const QString &marker, const QString &keyLine, bool admin, bool memberKeeps);
QString removeKey(const QString &user, const QString &marker);
QString accountPolicy(const QString &user, bool mayChangePassword);
QString administratorPolicy(const QString &user, bool admin);
QString verifyRemotePolicy(const QString &user, const QString &marker, bool admin);
QString enableUser(const QString &user);
// Disables the account and ends its sessions and processes.
QString disableUser(const QString &user);
// Ends the account's sessions and processes, deletes it and its sshd_config block.
QString deleteUser(const QString &user);
// The sshd_config block goes (revoke without deletion), sessions end.
QString endAccess(const QString &user);
} // namespace windows_account_scripts
