#pragma once

#include "features/host_accounts/host_access_records.h"

#include <QString>
#include <QStringList>

// The shell pieces that the Linux and macOS account scripts share, written for a POSIX sh
// with either the GNU or the BSD tools. Each system's script sets `user` and `home`, then
// uses what `head` defines: `fail`, `previous` (prints what a step found before it as
// "TARVEX_PREVIOUS=<base64>", "-" for nothing), the marked key block's filters, `as_member`,
// sudoers files written as a copy that passes `visudo -cf` and replaces the file in one
// rename, the account's block of the main sudoers file, and the session wrapper's path.
namespace posix_account_scripts {
// Expects @MARKER@ and @WRAPPER@ to be filled (see `fill`) and `$user` to be set before it.
QString head();
// @USER@, @MARKER@ and @WRAPPER@ replaced by their quoted values.
QString fill(QString script, const QString &user, const QString &marker);
// `block`: the grant's key block as it stands, read as the member.
QString readBlock();
// Sets `keep` (1 writes the block, 0 removes it) and `lines` (the block's lines).
QString blockInput(bool keep, const QString &blockLines);
// Writes or removes the grant's key block as the member, who owns ~/.ssh (umask 077, a
// temporary file moved into place): whatever the member planted there, the writes land
// only where the member may write. Needs `keep` and `lines`.
QString memberKeyEdit();
// Writes the session wrapper when SFTP is off (removes it otherwise), printing the old one;
// `shell` is the login shell of an empty command.
QString wrapperPolicy(bool allowSftp, const QString &shell);
QString restoreWrapper(const QString &previous);
// The grant's own key block holds exactly the options the grant sets.
QString verifyKeyBlock(const QString &user, const RemoteHostAccessCapabilities &capabilities, const QStringList &allowedIps);
// Full sudo: `sudo -n true` as the member; limited: `sudo -n -l <first command>`.
QString verifySudo(const QString &sudoLevel, const QStringList &limitedCommands);
// Puts the main sudoers file's block back as a run found it.
QString restoreMainBlock(const QString &previous);
QString base64Of(const QString &text);
// The shell text that gives `previous` back.
QString decodedPrevious(const QString &previous);
} // namespace posix_account_scripts
