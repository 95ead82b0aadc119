#include "features/host_accounts/linux_account_scripts.h"

#include "core/shell_quote.h"
#include "features/host_accounts/host_access_rules.h"

#include <QRegularExpression>

namespace {

// Shared head: the account checks, the key block filters and the sudoers writer.
const char *const kLinuxAccountHead = R"sh(set -eu
user=@USER@
fail() { printf '%s\n' "$*" >&2; exit 1; }
previous() { if [ -n "$1" ]; then printf 'TARVEX_PREVIOUS=%s\n' "$(printf '%s\n' "$1" | base64 -w0)"; else echo 'TARVEX_PREVIOUS=-'; fi; }
uid_min=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null || true)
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
start_line="# Tarvex managed access start "@MARKER@
end_line="# Tarvex managed access end "@MARKER@
without_block() { awk -v s="$start_line" -v e="$end_line" '$0 == s { skip = 1; next } $0 == e { skip = 0; next } !skip { print }'; }
only_block() { awk -v s="$start_line" -v e="$end_line" '$0 == s { keep = 1; next } $0 == e { keep = 0; next } keep { print }'; }
# Into the account's real ~/.ssh: never a link, and the folder the home holds now.
enter_ssh_dir() {
  [ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
  home_real=$(cd -P -- "$home" && pwd -P) || fail "missing $home"
  cd -P -- "$home_real/.ssh" 2>/dev/null || fail "missing $home/.ssh directory"
  [ "$(pwd -P)" = "$home_real/.ssh" ] || fail "$home/.ssh is not a folder of $user"
}
as_member() { sudo -u "$user" -H -- "$@"; }
# Writes a sudoers file as a checked copy: mode 0440, visudo -cf, one rename.
write_sudoers() {
  target=$1
  content=$2
  tmp=$(mktemp "$(dirname "$target")/.tarvex-XXXXXX")
  printf '%s' "$content" > "$tmp"
  chown root:root "$tmp"
  chmod 0440 "$tmp"
  if ! visudo -cf "$tmp" >/dev/null 2>&1; then
    rm -f "$tmp"
    fail "The sudo rule for $user did not pass visudo."
  fi
  mv -f "$tmp" "$target"
}
rule_file=/etc/sudoers.d/99-tarvex-@SUDOERS_NAME@
main_start="# Tarvex managed sudo policy for $user start"
main_end="# Tarvex managed sudo policy for $user end"
main_block() { awk -v s="$main_start" -v e="$main_end" '$0 == s { keep = 1; next } $0 == e { keep = 0; next } keep { print }' /etc/sudoers; }
# The main file with the account's block replaced by $1 (none: removed).
set_main_block() {
  if [ -z "$1" ] && ! grep -qxF -- "$main_start" /etc/sudoers; then return 0; fi
  rest=$(awk -v s="$main_start" -v e="$main_end" '$0 == s { skip = 1; next } $0 == e { skip = 0; next } !skip { print }' /etc/sudoers)
  if [ -n "$1" ]; then
    write_sudoers /etc/sudoers "$(printf '%s\n%s\n%s\n%s' "$rest" "$main_start" "$1" "$main_end")
"
  else
    write_sudoers /etc/sudoers "$rest
"
  fi
}
limits_file=/etc/security/limits.d/99-tarvex-@LIMITS_NAME@.conf
wrapper=@WRAPPER@
)sh";

// The key block's edit, run as the member while the member owns ~/.ssh: whatever the
// member planted there, the writes land only where the member may write. Input: the
// block's lines.
const char *const kMemberKeyEdit = R"sh(set -eu
umask 077
cd "$HOME"
mkdir -p .ssh
chmod 700 .ssh
[ -e .ssh/authorized_keys ] || : > .ssh/authorized_keys
tmp=$(mktemp .ssh/.authorized_keys.XXXXXX)
awk -v s="$TARVEX_START" -v e="$TARVEX_END" '$0 == s { skip = 1; next } $0 == e { skip = 0; next } !skip { print }' .ssh/authorized_keys > "$tmp"
if [ "$TARVEX_KEEP" = 1 ]; then
  { printf '%s\n' "$TARVEX_START"; cat; printf '%s\n' "$TARVEX_END"; } >> "$tmp"
fi
chmod 600 "$tmp"
mv -f "$tmp" .ssh/authorized_keys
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
  printf '%s\n' "$lines" | as_member env TARVEX_START="$start_line" TARVEX_END="$end_line" TARVEX_KEEP="$keep" sh -c @MEMBER_EDIT@
else
  [ -d "$home/.ssh" ] || mkdir -m 750 -- "$home/.ssh"
  enter_ssh_dir
  @ROOT_EDIT@
  cd /
fi
)sh";

QString sanitised(const QString &user, const char *pattern)
{
    return QString(user).replace(QRegularExpression(QString::fromLatin1(pattern)), QStringLiteral("_"));
}

QString script(const QString &user, const QString &body, const QString &marker = QString())
{
    QString text = QString::fromUtf8(kLinuxAccountHead) + body;
    text.replace(QStringLiteral("@USER@"), shellQuote(user));
    text.replace(QStringLiteral("@MARKER@"), shellQuote(marker));
    text.replace(QStringLiteral("@SUDOERS_NAME@"), sanitised(user, "[^a-zA-Z0-9_-]"));
    text.replace(QStringLiteral("@LIMITS_NAME@"), sanitised(user, "[^A-Za-z0-9_.-]"));
    text.replace(QStringLiteral("@WRAPPER@"), shellQuote(host_access_rules::sessionWrapperPath(user)));
    return text;
}

QString keyEdit(const QString &mode, bool keep, const QString &linesBase64)
{
    QString edit = QString::fromUtf8(kKeyEdit);
    edit.replace(QStringLiteral("@MEMBER_EDIT@"), shellQuote(QString::fromUtf8(kMemberKeyEdit)));
    edit.replace(QStringLiteral("@ROOT_EDIT@"), QString::fromUtf8(kRootKeyEdit));
    return QStringLiteral("mode=") + mode + QStringLiteral("\nkeep=") + QString::number(keep ? 1 : 0)
           + QStringLiteral("\nlines=$(printf %s ") + shellQuote(linesBase64) + QStringLiteral(" | base64 -d)\n") + edit;
}

// Reads the block as it stands, as the member (who can read the file in both modes).
const char *const kReadBlock = R"sh(block=
if [ -f "$home/.ssh/authorized_keys" ] && [ ! -L "$home/.ssh/authorized_keys" ]; then
  block=$(as_member cat -- "$home/.ssh/authorized_keys" | only_block)
fi
)sh";

QString base64Of(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString decodedPrevious(const QString &previous)
{
    return QStringLiteral("$(printf %s ") + shellQuote(base64Of(previous)) + QStringLiteral(" | base64 -d)");
}

// The limits file written through a temporary file beside it; "" removes it.
QString limitsWrite(const QString &content)
{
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

const char *const kWrapperScript = R"sh(#!/bin/sh
cmd="${SSH_ORIGINAL_COMMAND:-}"
case "$cmd" in
  *sftp*|*scp*) echo "SFTP access is disabled by Tarvex policy." >&2; exit 1 ;;
esac
if [ -z "$cmd" ]; then exec "${SHELL:-/bin/sh}" -l; fi
exec /bin/sh -lc "$cmd"
)sh";

} // namespace

QString linux_account_scripts::createUser(const QString &user)
{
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
    return script(user,
                  QStringLiteral("require_managed\n") + QString::fromUtf8(kReadBlock) + QStringLiteral("previous \"$block\"\n")
                      + keyEdit(memberKeeps ? QStringLiteral("member") : QStringLiteral("root"), true, base64Of(keyLine))
                      + QString::fromUtf8(kReadBlock)
                      + QStringLiteral("[ -n \"$block\" ] || fail 'managed key marker was not written'\n"),
                  marker);
}

QString linux_account_scripts::restoreKeyBlock(const QString &user, const QString &marker, const QString &previousBlock)
{
    if (previousBlock.isEmpty())
        return removeKey(user, marker);
    return script(user, QStringLiteral("require_managed\n") + keyEdit(QStringLiteral("auto"), true, base64Of(previousBlock)),
                  marker);
}

QString linux_account_scripts::removeKey(const QString &user, const QString &marker)
{
    return script(user, QStringLiteral(R"sh(if ! getent passwd "$user" >/dev/null; then echo "remote user $user is absent"; exit 0; fi
require_managed
[ ! -L "$home/.ssh" ] || fail "$home/.ssh is a symbolic link"
if [ ! -e "$home/.ssh/authorized_keys" ] && [ ! -L "$home/.ssh/authorized_keys" ]; then echo 'no authorized_keys file'; exit 0; fi
)sh") + keyEdit(QStringLiteral("auto"), false, QString())
                            + QString::fromUtf8(kReadBlock)
                            + QStringLiteral("[ -z \"$block\" ] || fail 'managed key marker is still present'\n"),
                  marker);
}

QString linux_account_scripts::accountPolicy(const QString &user, const RemoteHostAccessCapabilities &capabilities)
{
    QString body = QStringLiteral("require_managed\nold=\nif [ -f \"$wrapper\" ]; then old=$(cat \"$wrapper\"); fi\nprevious \"$old\"\n");
    if (!capabilities.allowPasswordChange)
        body += QStringLiteral("passwd -l \"$user\" >/dev/null 2>&1 || true\n");
    if (!capabilities.allowSftp) {
        body += QStringLiteral("mkdir -p \"$(dirname \"$wrapper\")\"\ntmp=$(mktemp \"$wrapper.XXXXXX\")\ncat > \"$tmp\" <<'TARVEX_WRAPPER'\n")
                + QString::fromUtf8(kWrapperScript)
                + QStringLiteral("TARVEX_WRAPPER\nchmod 755 \"$tmp\"\nmv -f \"$tmp\" \"$wrapper\"\n");
    } else {
        body += QStringLiteral("rm -f \"$wrapper\"\n");
    }
    return script(user, body);
}

QString linux_account_scripts::restoreWrapper(const QString &user, const QString &previous)
{
    if (previous.isEmpty())
        return script(user, QStringLiteral("rm -f \"$wrapper\"\n"));
    return script(user, QStringLiteral("tmp=$(mktemp \"$wrapper.XXXXXX\")\nprintf '%s\\n' \"") + decodedPrevious(previous)
                            + QStringLiteral("\" > \"$tmp\"\nchmod 755 \"$tmp\"\nmv -f \"$tmp\" \"$wrapper\"\n"));
}

QString linux_account_scripts::resourceLimits(const QString &user, const QString &content)
{
    return script(user, QStringLiteral("require_managed\nold=\nif [ -f \"$limits_file\" ]; then old=$(cat \"$limits_file\"); fi\n"
                                       "previous \"$old\"\n")
                            + limitsWrite(content));
}

QString linux_account_scripts::restoreResourceLimits(const QString &user, const QString &previous)
{
    return script(user, limitsWrite(previous.isEmpty() ? QString() : previous + QLatin1Char('\n')));
}

QString linux_account_scripts::ensureSudoersIncludeDir()
{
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
    return script(user, QStringLiteral("require_managed\nold=\nif [ -f \"$rule_file\" ]; then old=$(cat \"$rule_file\"); fi\n"
                                       "previous \"$old\"\nwrite_sudoers \"$rule_file\" ")
                            + shellQuote(rule + QLatin1Char('\n')) + QLatin1Char('\n'));
}

QString linux_account_scripts::restoreSudoRule(const QString &user, const QString &previous)
{
    if (previous.isEmpty())
        return script(user, QStringLiteral("rm -f \"$rule_file\"\n"));
    return script(user, QStringLiteral("want=\"") + decodedPrevious(previous)
                            + QStringLiteral("\"\nif [ -f \"$rule_file\" ] && [ \"$(cat \"$rule_file\")\" = \"$want\" ]; then exit 0; fi\n"
                                             "write_sudoers \"$rule_file\" \"$want\n\"\n"));
}

QString linux_account_scripts::applySudoersMainBlock(const QString &user, const QString &rule)
{
    return script(user, QStringLiteral("require_managed\nprevious \"$(main_block)\"\nset_main_block ") + shellQuote(rule)
                            + QLatin1Char('\n'));
}

QString linux_account_scripts::restoreSudoersMainBlock(const QString &user, const QString &previous)
{
    return script(user, QStringLiteral("want=\"") + decodedPrevious(previous)
                            + QStringLiteral("\"\nif [ \"$(main_block)\" = \"$want\" ]; then exit 0; fi\nset_main_block \"$want\"\n"));
}

QString linux_account_scripts::removeSudoPolicy(const QString &user)
{
    return script(user, QStringLiteral("rm -f \"$rule_file\"\nset_main_block ''\n"));
}

QString linux_account_scripts::verifyRemotePolicy(const QString &user, const QString &marker,
                                                  const RemoteHostAccessCapabilities &capabilities, const QStringList &allowedIps)
{
    // The options the grant's key line must carry, as the line would be written now.
    const QString expected =
        host_access_rules::authorizedKeyLine(user, QStringLiteral("KEY"), capabilities, allowedIps).chopped(3).trimmed();
    QString body = QStringLiteral(R"sh(require_managed
[ -d "$home/.ssh" ] || fail "missing $home/.ssh directory"
[ -f "$home/.ssh/authorized_keys" ] || fail "missing $home/.ssh/authorized_keys file"
)sh") + QString::fromUtf8(kReadBlock)
                   + QStringLiteral(R"sh([ -n "$block" ] || fail "managed Tarvex key marker was not found in $home/.ssh/authorized_keys"
options=$(printf '%s\n' "$block" | awk 'NR == 1 { if ($1 !~ /^ssh-/) print $1 }')
has_option() { case ",$options," in *,"$1",*) return 0 ;; esac; return 1; }
)sh");
    if (!capabilities.allowAuthorizedKeysModification && !capabilities.allowSshKeyChange)
        body += QStringLiteral("if as_member test -w \"$home/.ssh/authorized_keys\" || as_member test -w \"$home/.ssh\"; then fail 'authorized_keys is writable by remote user'; fi\n");
    if (!capabilities.allowTerminal)
        body += QStringLiteral("has_option no-pty || fail 'SSH terminal is disabled but no-pty is missing'\n");
    if (!capabilities.portForwardingAllowed())
        body += QStringLiteral("has_option no-port-forwarding || fail 'port forwarding is disabled but no-port-forwarding is missing'\n");
    if (!capabilities.allowSftp)
        body += QStringLiteral("has_option \"command=\\\"$wrapper\\\"\" || fail 'SFTP is disabled but the session wrapper is missing'\n"
                               "[ -x \"$wrapper\" ] || fail \"missing $wrapper\"\n");
    // Exactly the options the grant sets, allowed sources included.
    body += QStringLiteral("wanted=") + shellQuote(expected) + QStringLiteral(R"sh(
[ "$options" = "$wanted" ] || fail "the managed key carries the options \"$options\" instead of the grant's"
echo 'managed key block and options match the grant'
)sh");
    return script(user, body, marker);
}

QString linux_account_scripts::verifySudo(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands)
{
    if (sudoLevel == sudo_level::kLimited && !limitedCommands.isEmpty()) {
        QString words;
        for (const QString &word : limitedCommands.first().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            words += QLatin1Char(' ') + shellQuote(word);
        return script(user, QStringLiteral("require_managed\nas_member sudo -n -l --") + words
                                + QStringLiteral(" >/dev/null || fail \"the limited sudo rule of $user does not allow its first command\"\n"
                                                 "if as_member sudo -n true 2>/dev/null; then fail \"$user can run any command through sudo\"; fi\n"
                                                 "echo 'limited passwordless sudo works'\n"));
    }
    return script(user, QStringLiteral("require_managed\nas_member sudo -n true || fail \"passwordless sudo does not work for $user\"\n"
                                       "echo 'passwordless sudo works'\n"));
}

QString linux_account_scripts::unexpire(const QString &user)
{
    return script(user, QStringLiteral("require_managed\nchage -E -1 \"$user\"\n"));
}

QString linux_account_scripts::restoreExpiry(const QString &user, const QString &previous)
{
    const QString days = previous.isEmpty() || previous == QLatin1String("-") ? QStringLiteral("-1") : previous;
    return script(user, QStringLiteral("require_managed\nchage -E ") + shellQuote(days) + QStringLiteral(" \"$user\"\n"));
}

namespace {
const char *const kEndSessions = R"sh(pkill -KILL -u "$user" 2>/dev/null || true
if command -v loginctl >/dev/null 2>&1; then loginctl terminate-user "$user" >/dev/null 2>&1 || true; fi
)sh";
}

QString linux_account_scripts::disable(const QString &user)
{
    return script(user, QStringLiteral("require_managed\nchage -E 1 \"$user\"\n") + QString::fromUtf8(kEndSessions));
}

QString linux_account_scripts::endSessions(const QString &user)
{
    return script(user, QStringLiteral("require_managed\n") + QString::fromUtf8(kEndSessions));
}

QString linux_account_scripts::deleteUser(const QString &user)
{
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
