#pragma once

#include "features/host_accounts/host_access_records.h"

#include <QString>
#include <QStringList>

// The root scripts of a managed account on macOS (run through SudoScript::asRoot), made
// with the directory service tools. They share the key block, sudoers and wrapper pieces
// of the Linux scripts and print what was there before the same way.
//
// No takeover: every script that touches an existing account first checks that its
// RealName is "Tarvex Managed User" and its UniqueID is at least 501. The new account's
// password is made on the host and reaches dscl on its standard input, never in an
// argument. The key file is edited as the member, who owns ~/.ssh on macOS.
namespace macos_account_scripts {
// Makes the account (next UniqueID from 501, a random password, the home); an existing
// account of the app is left as it is.
QString createUser(const QString &user);
QString installKey(const QString &user, const QString &marker, const QString &keyLine);
QString restoreKeyBlock(const QString &user, const QString &marker, const QString &previousBlock);
// The key block of the marker gone, checked; an absent account or file is nothing to do.
QString removeKey(const QString &user, const QString &marker);
// The session wrapper when SFTP is off (removed otherwise); prints the old one.
QString accountPolicy(const QString &user, const RemoteHostAccessCapabilities &capabilities);
QString restoreWrapper(const QString &user, const QString &previous);
// Prints "TARVEX_ADMIN=<0|1>" (a member of "admin" before) and joins the group.
QString addAdminGroup(const QString &user);
// The account's block of /etc/sudoers; prints the old block.
QString applySudoersMainBlock(const QString &user, const QString &rule);
QString restoreSudoersMainBlock(const QString &user, const QString &previous);
// The block gone and the account out of "admin"; prints both as they were.
QString removeSudoPolicy(const QString &user);
// Puts the "admin" membership back as it was.
QString restoreAdminGroup(const QString &user, bool wasAdmin);
QString verifyRemotePolicy(const QString &user, const QString &marker, const RemoteHostAccessCapabilities &capabilities,
                           const QStringList &allowedIps);
QString verifySudo(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands);
QString enable(const QString &user);
// Disables the account with pwpolicy and ends its processes.
QString disable(const QString &user);
// Ends the account's processes and deletes it with its home in /Users.
QString deleteUser(const QString &user);
// What the host says about the account, for a managed login that failed.
QString diagnoseLogin(const QString &user);
// The command (run as the login, no sudo) that exits 0 when the account exists.
QString existsCommand(const QString &user);
} // namespace macos_account_scripts
