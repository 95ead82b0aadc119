/*
 * Builds the shell text that creates, changes, checks and removes one managed account on macOS;
 * nothing runs here, the functions return strings. Apart from existsCommand, a plain command, the
 * scripts go through macosScript, which puts the user name, the common POSIX head and the macOS
 * helpers before the body. The pieces share shell variables, so their order counts:
 * require_managed sets $home, which check_ssh_dir and the key block pieces read. The install and
 * policy scripts print the earlier state before they change it, so that the matching restore
 * script can be given it later.
 */
#include "features/host_accounts/macos_account_scripts.h"

#include "core/shell_quote.h"
#include "features/host_accounts/posix_account_scripts.h"

namespace {

// The macOS part of the head: the account's directory record and its checks.
const char *const kMacosAccountHead = R"sh(# An attribute of the account's record ("" none); dscl puts a value with blanks on the next line.
attribute() { dscl . -read "/Users/$user" "$1" 2>/dev/null | awk 'NR == 1 { sub(/^[^:]*:[ ]*/, ""); value = $0; next } { sub(/^ /, ""); value = value $0 } END { print value }'; }
record_exists() { dscl . -read "/Users/$user" >/dev/null 2>&1; }
# Only an account the app made: its full name, and no system account.
require_managed() {
  record_exists || fail "remote user $user was not found"
  uid=$(attribute UniqueID)
  case "$uid" in ''|*[!0-9]*) uid=0 ;; esac
  if [ "$(attribute RealName)" != 'Tarvex Managed User' ] || [ "$uid" -lt 501 ]; then
    fail "The account $user already exists and was not created by Tarvex."
  fi
  home=$(attribute NFSHomeDirectory)
  [ -n "$home" ] || home="/Users/$user"
}
print_admin() { if dseditgroup -o checkmember -m "$user" admin >/dev/null 2>&1; then echo 'TARVEX_ADMIN=1'; else echo 'TARVEX_ADMIN=0'; fi; }
end_processes() { pkill -KILL -u "$user" 2>/dev/null || true; }
# The account's own ~/.ssh, never a link.
check_ssh_dir() {
  [ -d "$home" ] && [ ! -L "$home" ] || fail "missing $home"
  [ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
  if [ -e "$home/.ssh" ] && [ ! -d "$home/.ssh" ]; then fail "$home/.ssh is not a directory"; fi
}
)sh";

// The order is fixed: user is assigned first because the head expands $user for its sudoers
// markers as it is read, and the helpers must be defined before the body calls them. With set -eu
// a failing command ends the script unless it is guarded by "|| true" or a test. Scripts that
// leave the key block alone omit the marker.
QString macosScript(const QString &user, const QString &body, const QString &marker = QString())
{
    return posix_account_scripts::fill(QStringLiteral("set -eu\nuser=@USER@\n") + posix_account_scripts::head()
                                           + QString::fromUtf8(kMacosAccountHead) + body,
                                       user, marker);
}

// Replaces the marker's block in authorized_keys with these lines. The caller puts require_managed
// before it, as check_ssh_dir stops under set -u when $home is not set.
QString writeBlock(const QString &lines)
{
    return QStringLiteral("check_ssh_dir\n") + posix_account_scripts::blockInput(true, lines) + posix_account_scripts::memberKeyEdit();
}

} // namespace

QString macos_account_scripts::createUser(const QString &user)
{
    // The new UniqueID is one above the highest in use, but at least 501: a highest of 248 gives
    // 501, a highest of 501 gives 502. The awk pattern skips negative ids. The test with -L also
    // catches a dangling link, which -e alone reports as absent. Joining the SSH access group is
    // tried only where that group exists, and a failure there does not fail the creation.
    return macosScript(user, QStringLiteral(R"sh(if record_exists; then
  require_managed
  echo "the managed account $user is there already"
  exit 0
fi
# A folder of that name belongs to somebody else.
if [ -e "/Users/$user" ] || [ -L "/Users/$user" ]; then fail "/Users/$user already exists"; fi
uid=$(dscl . -list /Users UniqueID | awk '$2 ~ /^[0-9]+$/ && $2 + 0 > max { max = $2 + 0 } END { print max + 0 }')
if [ "$uid" -lt 501 ]; then uid=501; else uid=$((uid + 1)); fi
dscl . -create "/Users/$user"
dscl . -create "/Users/$user" UniqueID "$uid"
dscl . -create "/Users/$user" UserShell /bin/zsh
dscl . -create "/Users/$user" RealName 'Tarvex Managed User'
dscl . -create "/Users/$user" PrimaryGroupID 20
dscl . -create "/Users/$user" NFSHomeDirectory "/Users/$user"
dscl . -create "/Users/$user" GeneratedUID "$(uuidgen)"
dscl . -delete "/Users/$user" AuthenticationAuthority >/dev/null 2>&1 || true
pwpolicy -u "$user" -clearaccountpolicies >/dev/null 2>&1 || true
# Nobody knows the password: made here, given to dscl's own prompt on standard input.
password="$(uuidgen)-$(uuidgen)"
printf 'passwd /Users/%s %s\n' "$user" "$password" | dscl . >/dev/null
password=
mkdir -m 755 "/Users/$user"
chown -R "$user:staff" "/Users/$user"
if dscl . -read /Groups/com.apple.access_ssh >/dev/null 2>&1; then
  dseditgroup -o edit -a "$user" -t user com.apple.access_ssh >/dev/null 2>&1 || true
fi
echo "created $user with UniqueID $uid"
)sh"));
}

// Reads the block twice: before the edit, to print it for the rollback, and after it, to prove
// that the key was written. The edit drops the old block of the same marker, so installing again
// replaces the key and adds no second one. Turning on remote login is an attempt only; its failure
// is ignored.
QString macos_account_scripts::installKey(const QString &user, const QString &marker, const QString &keyLine)
{
    return macosScript(user,
                  QStringLiteral("require_managed\ncheck_ssh_dir\n") + posix_account_scripts::readBlock()
                      + QStringLiteral("previous \"$block\"\n") + writeBlock(keyLine) + posix_account_scripts::readBlock()
                      + QStringLiteral("[ -n \"$block\" ] || fail 'managed key marker was not written'\n"
                                       "systemsetup -setremotelogin on >/dev/null 2>&1 || true\n"),
                  marker);
}

QString macos_account_scripts::restoreKeyBlock(const QString &user, const QString &marker, const QString &previousBlock)
{
    // An empty block must take the removal path: writeBlock would leave the two marker lines with
    // a blank line between them.
    if (previousBlock.isEmpty())
        return removeKey(user, marker);
    return macosScript(user, QStringLiteral("require_managed\n") + writeBlock(previousBlock), marker);
}

// The early exits keep a removal from creating anything, since memberKeyEdit makes ~/.ssh and an
// authorized_keys file when they are missing. With keep=0 the edit only filters the old block out,
// and the block is read again to confirm that it is gone.
QString macos_account_scripts::removeKey(const QString &user, const QString &marker)
{
    return macosScript(user, QStringLiteral(R"sh(if ! record_exists; then echo "remote user $user is absent"; exit 0; fi
require_managed
check_ssh_dir
if [ ! -e "$home/.ssh/authorized_keys" ] && [ ! -L "$home/.ssh/authorized_keys" ]; then echo 'no authorized_keys file'; exit 0; fi
)sh") + posix_account_scripts::blockInput(false, QString())
                            + posix_account_scripts::memberKeyEdit() + posix_account_scripts::readBlock()
                            + QStringLiteral("[ -z \"$block\" ] || fail 'managed key marker is still present'\n"),
                  marker);
}

// The shell passed here is the wrapper's fallback for an interactive login without $SHELL; it
// matches the UserShell that createUser sets.
QString macos_account_scripts::accountPolicy(const QString &user, const RemoteHostAccessCapabilities &capabilities)
{
    return macosScript(user, QStringLiteral("require_managed\n")
                            + posix_account_scripts::wrapperPolicy(capabilities.allowSftp, QStringLiteral("/bin/zsh")));
}

// Needs no account check, as it touches only the wrapper file, whose path comes from the user
// name.
QString macos_account_scripts::restoreWrapper(const QString &user, const QString &previous)
{
    return macosScript(user, posix_account_scripts::restoreWrapper(previous));
}

// print_admin has to run before the edit; after it, the answer would be 1 whatever the membership
// was.
QString macos_account_scripts::addAdminGroup(const QString &user)
{
    return macosScript(user, QStringLiteral("require_managed\nprint_admin\ndseditgroup -o edit -a \"$user\" -t user admin\n"));
}

QString macos_account_scripts::applySudoersMainBlock(const QString &user, const QString &rule)
{
    // The rule is quoted into a single argument, because set_main_block takes the whole block as
    // $1 and treats an empty one as a removal.
    return macosScript(user, QStringLiteral("require_managed\nprevious \"$(main_block)\"\nset_main_block ") + shellQuote(rule)
                            + QLatin1Char('\n'));
}

// Works on /etc/sudoers alone and finds the block by the user name, so the account's record is not
// consulted.
QString macos_account_scripts::restoreSudoersMainBlock(const QString &user, const QString &previous)
{
    return macosScript(user, posix_account_scripts::restoreMainBlock(previous));
}

// An absent account still gets its sudoers block removed, since that block outlives the directory
// record; this path prints no earlier state. Otherwise both the membership and the block are
// printed before either changes. The group edit runs only for a current member.
QString macos_account_scripts::removeSudoPolicy(const QString &user)
{
    // An account without a sudo grant is no administrator either: "admin" may use sudo.
    return macosScript(user, QStringLiteral(R"sh(if ! record_exists; then set_main_block ''; echo "remote user $user is absent"; exit 0; fi
require_managed
print_admin
previous "$(main_block)"
set_main_block ''
if dseditgroup -o checkmember -m "$user" admin >/dev/null 2>&1; then dseditgroup -o edit -d "$user" -t user admin; fi
)sh"));
}

// For example, wasAdmin false runs dseditgroup with -d and takes the account out of the group,
// while true puts it back with -a.
QString macos_account_scripts::restoreAdminGroup(const QString &user, bool wasAdmin)
{
    return macosScript(user, QStringLiteral("require_managed\ndseditgroup -o edit ") + (wasAdmin ? QStringLiteral("-a") : QStringLiteral("-d"))
                            + QStringLiteral(" \"$user\" -t user admin\n"));
}

// The marker selects which block is checked. A failed check exits through fail, so the closing
// echo is reached only when all of them passed.
QString macos_account_scripts::verifyRemotePolicy(const QString &user, const QString &marker,
                                                  const RemoteHostAccessCapabilities &capabilities, const QStringList &allowedIps)
{
    return macosScript(user, QStringLiteral("require_managed\n") + posix_account_scripts::verifyKeyBlock(user, capabilities, allowedIps)
                            + QStringLiteral("echo 'managed key block and options match the grant'\n"),
                  marker);
}

QString macos_account_scripts::verifySudo(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands)
{
    return macosScript(user, QStringLiteral("require_managed\n") + posix_account_scripts::verifySudo(sudoLevel, limitedCommands));
}

QString macos_account_scripts::enable(const QString &user)
{
    // Unlike in createUser, a failure of pwpolicy is not swallowed here and fails the script.
    return macosScript(user, QStringLiteral("require_managed\npwpolicy -u \"$user\" -clearaccountpolicies\n"));
}

QString macos_account_scripts::disable(const QString &user)
{
    // The policy is set before the processes are killed, so that by the time a session ends the
    // account has already been disabled.
    return macosScript(user, QStringLiteral("require_managed\npwpolicy -u \"$user\" -setpolicy isDisabled=1\nend_processes\n"));
}

// The deletion tools may fail one by one without ending the script; the two checks at the end
// decide, and they demand that both the record and the folder are gone. Processes are killed
// first, while the user name still resolves for pkill. File flags are cleared before rm because an
// immutable file resists even root.
QString macos_account_scripts::deleteUser(const QString &user)
{
    return macosScript(user, QStringLiteral(R"sh(if ! record_exists; then echo "remote user $user is absent"; exit 0; fi
require_managed
end_processes
dseditgroup -o edit -d "$user" -t user admin >/dev/null 2>&1 || true
dseditgroup -o edit -d "$user" -t user com.apple.access_ssh >/dev/null 2>&1 || true
sysadminctl -deleteUser "$user" -secure >/dev/null 2>&1 || sysadminctl -deleteUser "$user" >/dev/null 2>&1 || true
dscl . -delete "/Users/$user" >/dev/null 2>&1 || true
if [ -e "/Users/$user" ]; then
  chflags -R nouchg,noschg "/Users/$user" >/dev/null 2>&1 || true
  chmod -R u+w "/Users/$user" >/dev/null 2>&1 || true
  rm -rf "/Users/$user"
fi
if record_exists; then fail "failed to delete macOS user $user"; fi
if [ -e "/Users/$user" ]; then fail "failed to delete /Users/$user"; fi
)sh"));
}

// Turns off the stop on errors and sends error text to the output, so that one missing attribute
// does not hide the rest. It skips require_managed for the same reason: a broken account is what
// it has to describe.
QString macos_account_scripts::diagnoseLogin(const QString &user)
{
    return macosScript(user, QStringLiteral(R"sh(set +e
echo "user-id: $(id "$user" 2>&1)"
echo "shell: $(dscl . -read "/Users/$user" UserShell 2>&1)"
echo "home: $(dscl . -read "/Users/$user" NFSHomeDirectory 2>&1)"
echo "generated-uid: $(dscl . -read "/Users/$user" GeneratedUID 2>&1)"
echo "auth-authority: $(dscl . -read "/Users/$user" AuthenticationAuthority 2>&1)"
echo "access-ssh-group: $(dscl . -read /Groups/com.apple.access_ssh GroupMembership 2>&1)"
home=$(attribute NFSHomeDirectory)
if [ -n "$home" ]; then ls -ld "$home" "$home/.ssh" "$home/.ssh/authorized_keys" 2>&1; fi
exit 0
)sh"));
}

QString macos_account_scripts::existsCommand(const QString &user)
{
    // The name is quoted twice, once for the inner command and once as part of the whole text
    // handed to sh -lc. dscl is asked only when id does not find the account. Who made the account
    // is not tested here.
    return QStringLiteral("/bin/sh -lc ")
           + shellQuote(QStringLiteral("id -u ") + shellQuote(user) + QStringLiteral(" >/dev/null 2>&1 || dscl . -read /Users/")
                        + shellQuote(user) + QStringLiteral(" >/dev/null 2>&1"));
}
