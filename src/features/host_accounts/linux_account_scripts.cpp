/*
 * Builds, as text, the root shell scripts that create, restrict, check and remove a managed
 * account; nothing is run here. Each script is put together by script(): strict mode, the user,
 * the shared POSIX head, the Linux helpers, then the body of the one action. Bodies that work on
 * the account call require_managed first, because it both refuses foreign accounts and sets the
 * home and group that the key edits use. Scripts that replace a key block, a limits file or a sudo
 * rule print the old content before writing, and the matching restore function takes that content
 * back.
 */
#include "features/host_accounts/linux_account_scripts.h"

#include "core/shell_quote.h"
#include "features/host_accounts/host_access_rules.h"
#include "features/host_accounts/posix_account_scripts.h"

#include <QRegularExpression>

namespace {

// The Linux part of the head: the account checks and the files of the account.
const char *const kLinuxAccountHead = R"sh(uid_min=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null || true)
uid_min=${uid_min:-1000}
# Only an account the app made: its full name, and no system account.
require_managed() {
  entry=$(getent passwd "$user") || fail "remote user $user was not found"
  uid=$(printf '%s\n' "$entry" | cut -d: -f3)
  full_name=$(printf '%s\n' "$entry" | cut -d: -f5 | cut -d, -f1)
  if [ "$full_name" != 'Tarvex Managed User' ] || [ "$uid" -lt "$uid_min" ]; then
    fail "The account $user already exists and was not created by Tarvex."
  fi
  home=$(printf '%s\n' "$entry" | cut -d: -f6)
  [ -n "$home" ] || fail "remote user $user was not found"
  group=$(id -gn "$user")
}
# Into the account's real ~/.ssh: never a link, and the folder the home holds now.
enter_ssh_dir() {
  [ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
  home_real=$(cd -P -- "$home" && pwd -P) || fail "missing $home"
  cd -P -- "$home_real/.ssh" 2>/dev/null || fail "missing $home/.ssh directory"
  [ "$(pwd -P)" = "$home_real/.ssh" ] || fail "$home/.ssh is not a folder of $user"
}
rule_file=/etc/sudoers.d/99-tarvex-@SUDOERS_NAME@
limits_file=/etc/security/limits.d/99-tarvex-@LIMITS_NAME@.conf
)sh";

// The same edit by root in the root-owned ~/.ssh it entered; the member's old file is
// read as the member, so a link there shows root nothing.
const char *const kRootKeyEdit = R"sh(chown root:"$group" .
chmod 750 .
if [ -L authorized_keys ] || { [ -e authorized_keys ] && [ ! -f authorized_keys ]; }; then
  fail "$home/.ssh/authorized_keys is not a regular file"
fi
tmp=$(mktemp ./.authorized_keys.XXXXXX)
{ if [ -e authorized_keys ]; then as_member cat -- "$PWD/authorized_keys"; fi; } | without_block > "$tmp"
if [ "$keep" = 1 ]; then
  { printf '%s\n' "$start_line"; printf '%s\n' "$lines"; printf '%s\n' "$end_line"; } >> "$tmp"
fi
chown root:"$group" "$tmp"
chmod 640 "$tmp"
mv -T -f "$tmp" authorized_keys
)sh";

// `mode`: "member" (the member owns ~/.ssh from now), "root" (root does), or "auto" (as
// it is now). `keep`: 1 writes $lines as the block, 0 removes it.
const char *const kKeyEdit = R"sh(if [ -e "$home/.ssh" ] && [ ! -d "$home/.ssh" ]; then fail "$home/.ssh is not a directory"; fi
[ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
if [ "$mode" = auto ]; then
  mode=member
  if [ -d "$home/.ssh" ] && [ "$(stat -c %u "$home/.ssh")" = 0 ]; then mode=root; fi
fi
if [ "$mode" = member ]; then
  if [ -d "$home/.ssh" ] && [ "$(stat -c %u "$home/.ssh")" = 0 ]; then
    # Root's folder of an earlier policy goes back to the member; nothing in it is theirs.
    enter_ssh_dir
    if [ -f authorized_keys ] && [ ! -L authorized_keys ]; then chown -h "$user:$group" authorized_keys; fi
    chown "$user:$group" .
    chmod 700 .
    cd /
  fi
  @MEMBER_EDIT@else
  [ -d "$home/.ssh" ] || mkdir -m 750 -- "$home/.ssh"
  enter_ssh_dir
  @ROOT_EDIT@
  cd /
fi
)sh";

// The pattern names the characters to replace, as a negated class. The sudoers set has no dot
// because sudo skips files in an include directory whose name contains one: "web.dev" becomes
// "web_dev" there, while the limits file keeps "web.dev".
QString sanitised(const QString &user, const char *pattern)
{
    return QString(user).replace(QRegularExpression(QString::fromLatin1(pattern)), QStringLiteral("_"));
}

QString script(const QString &user, const QString &body, const QString &marker = QString())
{
    // With `set -eu` a failing command or an unset variable ends the script, which is why bodies
    // add `|| true` where a failure is acceptable and assign `old=` before a conditional read. The
    // heads must precede the body, which calls their functions.
    QString text = QStringLiteral("set -eu\nuser=@USER@\n") + posix_account_scripts::head() + QString::fromUtf8(kLinuxAccountHead) + body;
    text.replace(QStringLiteral("@SUDOERS_NAME@"), sanitised(user, "[^a-zA-Z0-9_-]"));
    text.replace(QStringLiteral("@LIMITS_NAME@"), sanitised(user, "[^A-Za-z0-9_.-]"));
    return posix_account_scripts::fill(text, user, marker);
}

QString keyEdit(const QString &mode, bool keep, const QString &lines)
{
    // The shell text reads $mode, $keep and $lines, so their assignments are put in front of it.
    // It also uses $home, $user and $group, so a caller has to place require_managed before the
    // edit. The two placeholders are filled before the key lines are joined on, so these
    // replacements cannot touch the lines.
    QString edit = QString::fromUtf8(kKeyEdit);
    edit.replace(QStringLiteral("@MEMBER_EDIT@"), posix_account_scripts::memberKeyEdit());
    edit.replace(QStringLiteral("@ROOT_EDIT@"), QString::fromUtf8(kRootKeyEdit));
    return QStringLiteral("mode=") + mode + QLatin1Char('\n') + posix_account_scripts::blockInput(keep, lines) + edit;
}

// Shell text that leaves the marker's current block in $block, empty when there is none. It is
// read again after an edit to check the outcome.
const QString kReadBlock = posix_account_scripts::readBlock();

QString decodedPrevious(const QString &previous)
{
    return posix_account_scripts::decodedPrevious(previous);
}

// The limits file written through a temporary file beside it; "" removes it.
QString limitsWrite(const QString &content)
{
    // The temporary file sits in the same directory, so the final mv is a plain rename and a login
    // sees either the old limits or the new ones. Its name does not end in .conf, so pam_limits
    // passes over it. mktemp creates files with mode 0600, hence the chmod.
    return QStringLiteral("content=") + shellQuote(content) + QStringLiteral(R"sh(
if [ -n "$content" ]; then
  tmp=$(mktemp "$(dirname "$limits_file")/.tarvex-XXXXXX")
  printf '%s' "$content" > "$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$limits_file"
else
  rm -f "$limits_file"
fi
)sh");
}

} // namespace

QString linux_account_scripts::createUser(const QString &user)
{
    // An existing account has its expiry, field 8 of the shadow entry, printed before chage clears
    // it; an empty field prints as "-". A new account prints no TARVEX_EXPIRE line at all, which
    // is how the caller tells the two apart. The closing `id -u` makes the script fail if the
    // account still cannot be looked up.
    return script(user, QStringLiteral(R"sh(if getent passwd "$user" >/dev/null; then
  require_managed
  expire=$(getent shadow "$user" | cut -d: -f8)
  printf 'TARVEX_EXPIRE=%s\n' "${expire:--}"
  chage -E -1 "$user"
else
  useradd -m -s /bin/bash -c 'Tarvex Managed User' "$user"
fi
id -u "$user" >/dev/null
)sh"));
}

QString linux_account_scripts::installKey(const QString &user, const QString &marker, const QString &keyLine, bool memberKeeps)
{
    // The old block is printed before the edit, so it can be restored even when the check at the
    // end fails the step. The mode decides who owns ~/.ssh from now on: the member or root.
    return script(user,
                  QStringLiteral("require_managed\n") + kReadBlock + QStringLiteral("previous \"$block\"\n")
                      + keyEdit(memberKeeps ? QStringLiteral("member") : QStringLiteral("root"), true, keyLine)
                      + kReadBlock
                      + QStringLiteral("[ -n \"$block\" ] || fail 'managed key marker was not written'\n"),
                  marker);
}

QString linux_account_scripts::restoreKeyBlock(const QString &user, const QString &marker, const QString &previousBlock)
{
    // Empty means that the run found no block, so undoing it is a removal, not the writing of an
    // empty block between its marker lines.
    if (previousBlock.isEmpty())
        return removeKey(user, marker);
    // "auto" edits the file under whichever owner ~/.ssh has at that moment, so a rollback does
    // not change the ownership.
    return script(user, QStringLiteral("require_managed\n") + keyEdit(QStringLiteral("auto"), true, previousBlock),
                  marker);
}

QString linux_account_scripts::removeKey(const QString &user, const QString &marker)
{
    // An absent account or key file ends the script with success before the edit. A dangling link
    // fails `-e` but passes `-L`, so it is not mistaken for an absent file and goes on to the
    // edit. The second read of the block proves that the removal worked.
    return script(user, QStringLiteral(R"sh(if ! getent passwd "$user" >/dev/null; then echo "remote user $user is absent"; exit 0; fi
require_managed
[ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
if [ ! -e "$home/.ssh/authorized_keys" ] && [ ! -L "$home/.ssh/authorized_keys" ]; then echo 'no authorized_keys file'; exit 0; fi
)sh") + keyEdit(QStringLiteral("auto"), false, QString())
                            + kReadBlock
                            + QStringLiteral("[ -z \"$block\" ] || fail 'managed key marker is still present'\n"),
                  marker);
}

QString linux_account_scripts::accountPolicy(const QString &user, const RemoteHostAccessCapabilities &capabilities)
{
    QString body = QStringLiteral("require_managed\n");
    // A failed lock does not stop the script. When the member may change the password, it is left
    // as it is; nothing here unlocks it.
    if (!capabilities.allowPasswordChange)
        body += QStringLiteral("passwd -l \"$user\" >/dev/null 2>&1 || true\n");
    return script(user, body + posix_account_scripts::wrapperPolicy(capabilities.allowSftp, QStringLiteral("/bin/sh")));
}

QString linux_account_scripts::restoreWrapper(const QString &user, const QString &previous)
{
    return script(user, posix_account_scripts::restoreWrapper(previous));
}

QString linux_account_scripts::resourceLimits(const QString &user, const QString &content)
{
    // `$(cat ...)` drops the final newline of the old file, which restoreResourceLimits puts back.
    return script(user, QStringLiteral("require_managed\nold=\nif [ -f \"$limits_file\" ]; then old=$(cat \"$limits_file\"); fi\n"
                                       "previous \"$old\"\n")
                            + limitsWrite(content));
}

QString linux_account_scripts::restoreResourceLimits(const QString &user, const QString &previous)
{
    // An empty value means there was no limits file, so limitsWrite removes the one there now;
    // adding the newline in that case would write a file with a blank line instead.
    return script(user, limitsWrite(previous.isEmpty() ? QString() : previous + QLatin1Char('\n')));
}

QString linux_account_scripts::ensureSudoersIncludeDir()
{
    // In sudoers `#includedir` is a directive and not a comment; `@includedir` is the newer
    // spelling, and either one counts as present. The root user is passed only because script()
    // needs a name; no account is checked or changed.
    return script(QStringLiteral("root"), QStringLiteral(R"sh(if tail -n 20 /etc/sudoers | grep -Eq '^[[:space:]]*(#|@)includedir[[:space:]]+/etc/sudoers\.d([[:space:]]|$)'; then
  echo 'sudoers includes /etc/sudoers.d'
  exit 0
fi
write_sudoers /etc/sudoers "$(cat /etc/sudoers)

#includedir /etc/sudoers.d
"
)sh"));
}

QString linux_account_scripts::applySudoRule(const QString &user, const QString &rule)
{
    // The old rule is printed before write_sudoers runs, so a rule that visudo refuses still
    // leaves the caller a value to restore. The newline is quoted together with the rule and so
    // ends the written file.
    return script(user, QStringLiteral("require_managed\nold=\nif [ -f \"$rule_file\" ]; then old=$(cat \"$rule_file\"); fi\n"
                                       "previous \"$old\"\nwrite_sudoers \"$rule_file\" ")
                            + shellQuote(rule + QLatin1Char('\n')) + QLatin1Char('\n'));
}

QString linux_account_scripts::restoreSudoRule(const QString &user, const QString &previous)
{
    // No rule file existed before, so the rollback deletes the one that was written.
    if (previous.isEmpty())
        return script(user, QStringLiteral("rm -f \"$rule_file\"\n"));
    // Both sides of the comparison lack the final newline, as `$(cat ...)` strips it. An unchanged
    // file therefore ends the script without a rewrite; otherwise the line break before the
    // closing quote puts the newline back.
    return script(user, QStringLiteral("want=\"") + decodedPrevious(previous)
                            + QStringLiteral("\"\nif [ -f \"$rule_file\" ] && [ \"$(cat \"$rule_file\")\" = \"$want\" ]; then exit 0; fi\n"
                                             "write_sudoers \"$rule_file\" \"$want\n\"\n"));
}

QString linux_account_scripts::applySudoersMainBlock(const QString &user, const QString &rule)
{
    // The shell expands `$(main_block)` and prints it before set_main_block replaces the block, so
    // the order of these two commands must stay.
    return script(user, QStringLiteral("require_managed\nprevious \"$(main_block)\"\nset_main_block ") + shellQuote(rule)
                            + QLatin1Char('\n'));
}

QString linux_account_scripts::restoreSudoersMainBlock(const QString &user, const QString &previous)
{
    return script(user, posix_account_scripts::restoreMainBlock(previous));
}

QString linux_account_scripts::removeSudoPolicy(const QString &user)
{
    // There is no require_managed in this body, so sudo rights can be taken away even when the
    // account itself is already gone.
    return script(user, QStringLiteral("rm -f \"$rule_file\"\nset_main_block ''\n"));
}

QString linux_account_scripts::verifyRemotePolicy(const QString &user, const QString &marker,
                                                  const RemoteHostAccessCapabilities &capabilities, const QStringList &allowedIps)
{
    QString body = QStringLiteral("require_managed\n") + posix_account_scripts::verifyKeyBlock(user, capabilities, allowedIps);
    // This is the opposite of the condition under which the member owns ~/.ssh, so it applies to
    // root-owned folders. The folder is tested as well because write access to it is enough to
    // replace the file in it by a rename.
    if (!capabilities.allowAuthorizedKeysModification && !capabilities.allowSshKeyChange)
        body += QStringLiteral("if as_member test -w \"$home/.ssh/authorized_keys\" || as_member test -w \"$home/.ssh\"; then fail 'authorized_keys is writable by remote user'; fi\n");
    return script(user, body + QStringLiteral("echo 'managed key block and options match the grant'\n"), marker);
}

QString linux_account_scripts::verifySudo(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands)
{
    return script(user, QStringLiteral("require_managed\n") + posix_account_scripts::verifySudo(sudoLevel, limitedCommands));
}

QString linux_account_scripts::unexpire(const QString &user)
{
    return script(user, QStringLiteral("require_managed\nchage -E -1 \"$user\"\n"));
}

QString linux_account_scripts::restoreExpiry(const QString &user, const QString &previous)
{
    // chage takes days since 1 January 1970, the same unit createUser printed: "20000" is passed
    // on as it is, while "" and "-" become -1, which means no expiry.
    const QString days = previous.isEmpty() || previous == QLatin1String("-") ? QStringLiteral("-1") : previous;
    return script(user, QStringLiteral("require_managed\nchage -E ") + shellQuote(days) + QStringLiteral(" \"$user\"\n"));
}

namespace {
// pkill exits with 1 when no process matches, which strict mode would take as a failure; hence `||
// true`. loginctl is used only on hosts that have it.
const char *const kEndSessions = R"sh(pkill -KILL -u "$user" 2>/dev/null || true
if command -v loginctl >/dev/null 2>&1; then loginctl terminate-user "$user" >/dev/null 2>&1 || true; fi
)sh";
}

QString linux_account_scripts::disable(const QString &user)
{
    // Day 1 is 2 January 1970, long past; 0 is avoided because shadow tools may read it as no
    // expiry. The account expires before its processes are killed, so that no new login slips in
    // between.
    return script(user, QStringLiteral("require_managed\nchage -E 1 \"$user\"\n") + QString::fromUtf8(kEndSessions));
}

QString linux_account_scripts::endSessions(const QString &user)
{
    // Does not expire the account: the member can log in again afterwards unless the key or the
    // account is dealt with separately.
    return script(user, QStringLiteral("require_managed\n") + QString::fromUtf8(kEndSessions));
}

QString linux_account_scripts::deleteUser(const QString &user)
{
    // userdel refuses while the account still has processes, so up to five rounds kill what is
    // left and wait a second. Success is judged by getent and not by userdel's exit code, so an
    // account that is gone counts as deleted even if userdel complained about something else.
    return script(user, QStringLiteral("if ! getent passwd \"$user\" >/dev/null; then echo \"remote user $user is absent\"; exit 0; fi\n"
                                       "require_managed\n")
                            + QString::fromUtf8(kEndSessions)
                            + QStringLiteral(R"sh(for _ in 1 2 3 4 5; do
  userdel -r "$user" >/dev/null 2>&1 && break
  pkill -KILL -u "$user" 2>/dev/null || true
  sleep 1
done
if getent passwd "$user" >/dev/null; then fail "failed to delete remote user $user"; fi
)sh"));
}
