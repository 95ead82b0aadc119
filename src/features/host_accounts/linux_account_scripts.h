#pragma once

#include "features/host_accounts/host_access_records.h"

#include <QString>

// The root scripts of a managed account on Linux (run through SudoScript::asRoot). Every
// name, marker and key enters quoted. A script that changes something prints what was
// there before as "TARVEX_PREVIOUS=<base64>" (or "TARVEX_PREVIOUS=-" for nothing), so a
// rollback puts back exactly that and no more.
//
// No takeover: every script that touches an existing account first checks that its full
// name is "Tarvex Managed User" and its UID is at least UID_MIN. Root never writes through
// a path the member controls: while the member owns ~/.ssh the key file is edited as the
// member; a root-owned ~/.ssh is entered with `cd -P` after the checks and written through
// a temporary file inside it. Sudoers files are written as a copy that passes
// `visudo -cf` and then replaces the file in one rename (so no backup copy is needed).
namespace linux_account_scripts {
inline const QString kManagedFullName = QStringLiteral("Tarvex Managed User");
// Makes the account, or prints "TARVEX_EXPIRE=<days or ->" of an existing managed one
// before it clears the expiry.
QString createUser(const QString &user);
// `memberKeeps`: the member may change the key file (owns ~/.ssh); otherwise root owns it.
QString installKey(const QString &user, const QString &marker, const QString &keyLine, bool memberKeeps);
// Puts back the block a run found (`previousBlock`, base64 of its lines, "" for none).
QString restoreKeyBlock(const QString &user, const QString &marker, const QString &previousBlock);
// The key block of the marker gone, checked; an absent account or file is nothing to do.
QString removeKey(const QString &user, const QString &marker);
// Locks the password unless the member may change it; writes the session wrapper when
// SFTP is off (removes it otherwise). Prints the wrapper as it was.
QString accountPolicy(const QString &user, const RemoteHostAccessCapabilities &capabilities);
QString restoreWrapper(const QString &user, const QString &previous);
// Limits file content ("" removes it).
QString resourceLimits(const QString &user, const QString &content);
QString restoreResourceLimits(const QString &user, const QString &previous);
QString ensureSudoersIncludeDir();
QString applySudoRule(const QString &user, const QString &rule);
QString restoreSudoRule(const QString &user, const QString &previous);
QString applySudoersMainBlock(const QString &user, const QString &rule);
QString restoreSudoersMainBlock(const QString &user, const QString &previous);
// The rule files and the main file's block gone.
QString removeSudoPolicy(const QString &user);
// The block of the marker holds exactly the options the grant sets; a root-owned key file
// is not writable by the member.
QString verifyRemotePolicy(const QString &user, const QString &marker, const RemoteHostAccessCapabilities &capabilities,
                           const QStringList &allowedIps);
// Full sudo: `sudo -n true` as the member; limited: `sudo -n -l <first command>`.
QString verifySudo(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands);
QString unexpire(const QString &user);
QString restoreExpiry(const QString &user, const QString &previous);
// Expires the account and ends its sessions and processes.
QString disable(const QString &user);
// Ends the account's processes and deletes it with its home.
QString deleteUser(const QString &user);
// The account's SSH sessions and processes ended, for revoke without deletion.
QString endSessions(const QString &user);
} // namespace linux_account_scripts
