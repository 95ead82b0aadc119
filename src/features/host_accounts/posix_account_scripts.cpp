/*
 * Supplies the shell pieces that the account scripts are put together from: helper functions, the
 * edit of the member's key file, the session wrapper, the sudoers block and the checks. A caller
 * assigns user, adds head and then its body, and passes the whole text through fill, which
 * replaces the placeholders. The pieces talk through shell variables: blockInput sets keep and
 * lines for memberKeyEdit, and readBlock sets block for the checks after it. Multi-line content
 * travels as base64 in both directions, so it needs no escaping on the way.
 */
#include "features/host_accounts/posix_account_scripts.h"

#include "core/shell_quote.h"
#include "features/host_accounts/host_access_rules.h"

#include <QRegularExpression>

namespace {

// previous packs a text into one output line: "abc" becomes TARVEX_PREVIOUS=YWJjCg==, and an empty
// text becomes "-". write_sudoers makes its copy in the target's own directory, so that mv is a
// plain rename and sudo never sees a half-written file. set_main_block puts the block at the end
// of the file, where it wins over earlier rules, as sudo uses the last match. The line break
// inside its quotes is needed because $(...) strips the final newline.
const char *const kPosixAccountHead = R"sh(fail() { printf '%s\n' "$*" >&2; exit 1; }
previous() { if [ -n "$1" ]; then printf 'TARVEX_PREVIOUS=%s\n' "$(printf '%s\n' "$1" | base64 | tr -d '\n')"; else echo 'TARVEX_PREVIOUS=-'; fi; }
start_line="# Tarvex managed access start "@MARKER@
end_line="# Tarvex managed access end "@MARKER@
without_block() { awk -v s="$start_line" -v e="$end_line" '$0 == s { skip = 1; next } $0 == e { skip = 0; next } !skip { print }'; }
only_block() { awk -v s="$start_line" -v e="$end_line" '$0 == s { keep = 1; next } $0 == e { keep = 0; next } keep { print }'; }
as_member() { sudo -u "$user" -H -- "$@"; }
# Writes a sudoers file as a checked copy: mode 0440, visudo -cf, one rename.
write_sudoers() {
  target=$1
  content=$2
  tmp=$(mktemp "$(dirname "$target")/.tarvex-XXXXXX")
  printf '%s' "$content" > "$tmp"
  chown 0:0 "$tmp"
  chmod 0440 "$tmp"
  if ! visudo -cf "$tmp" >/dev/null 2>&1; then
    rm -f "$tmp"
    fail "The sudo rule for $user did not pass visudo."
  fi
  mv -f "$tmp" "$target"
}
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
wrapper=@WRAPPER@
)sh";

// Run as the member, in the member's home. Input: the block's lines.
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

// Reads the block as it stands, as the member (who can read the file in every mode).
const char *const kReadBlockScript = R"sh(block=
if [ -f "$home/.ssh/authorized_keys" ] && [ ! -L "$home/.ssh/authorized_keys" ]; then
  block=$(as_member cat -- "$home/.ssh/authorized_keys" | only_block)
fi
)sh";

// Runs as the key's forced command, with the client's request in SSH_ORIGINAL_COMMAND. A request
// that contains sftp or scp is refused, an empty one opens a login shell, and another, such as
// uptime, is run through sh. wrapperPolicy fills in @SHELL@, not fill.
const char *const kWrapperScript = R"sh(#!/bin/sh
cmd="${SSH_ORIGINAL_COMMAND:-}"
case "$cmd" in
  *sftp*|*scp*) echo "SFTP access is disabled by Tarvex policy." >&2; exit 1 ;;
esac
if [ -z "$cmd" ]; then exec "${SHELL:-@SHELL@}" -l; fi
exec /bin/sh -lc "$cmd"
)sh";

} // namespace

// The text still holds its placeholders, and user must be assigned ahead of it.
QString posix_account_scripts::head()
{
    return QString::fromUtf8(kPosixAccountHead);
}

// Works on the joined script, so placeholders in a body are replaced as well. The values are
// quoted here and must stand outside quotes in the text.
QString posix_account_scripts::fill(QString script, const QString &user, const QString &marker)
{
    script.replace(QStringLiteral("@USER@"), shellQuote(user));
    script.replace(QStringLiteral("@MARKER@"), shellQuote(marker));
    script.replace(QStringLiteral("@WRAPPER@"), shellQuote(host_access_rules::sessionWrapperPath(user)));
    return script;
}

// Needs $home from the caller. block is emptied first, so it is defined under set -u even when the
// file is missing or a link.
QString posix_account_scripts::readBlock()
{
    return QString::fromUtf8(kReadBlockScript);
}

// $(...) drops trailing newlines, and memberKeyEdit adds one back when it prints the lines. Base64
// contains no @, so fill cannot change anything inside the block.
QString posix_account_scripts::blockInput(bool keep, const QString &blockLines)
{
    return QStringLiteral("keep=") + QString::number(keep ? 1 : 0) + QStringLiteral("\nlines=$(printf %s ")
           + shellQuote(base64Of(blockLines)) + QStringLiteral(" | base64 -d)\n");
}

// The edit runs in a separate shell as the member, which sees none of this script's variables; env
// hands over the markers and keep, and the block's lines arrive on standard input. The new file is
// built beside the old one and renamed over it.
QString posix_account_scripts::memberKeyEdit()
{
    return QStringLiteral("printf '%s\\n' \"$lines\" | as_member env TARVEX_START=\"$start_line\" TARVEX_END=\"$end_line\" "
                          "TARVEX_KEEP=\"$keep\" sh -c ")
           + shellQuote(QString::fromUtf8(kMemberKeyEdit)) + QLatin1Char('\n');
}

// The old content is printed in both cases, before the file is removed or replaced.
QString posix_account_scripts::wrapperPolicy(bool allowSftp, const QString &shell)
{
    QString body = QStringLiteral("old=\nif [ -f \"$wrapper\" ]; then old=$(cat \"$wrapper\"); fi\nprevious \"$old\"\n");
    if (allowSftp)
        return body + QStringLiteral("rm -f \"$wrapper\"\n");
    QString wrapper = QString::fromUtf8(kWrapperScript);
    wrapper.replace(QStringLiteral("@SHELL@"), shell);
    // The quoted heredoc word keeps $cmd and ${SHELL} as written instead of expanding them now.
    // mktemp creates a file that only its owner can use, so chmod 755 is what lets the member run
    // the wrapper.
    return body + QStringLiteral("mkdir -p \"$(dirname \"$wrapper\")\"\ntmp=$(mktemp \"$wrapper.XXXXXX\")\ncat > \"$tmp\" <<'TARVEX_WRAPPER'\n")
           + wrapper + QStringLiteral("TARVEX_WRAPPER\nchmod 755 \"$tmp\"\nmv -f \"$tmp\" \"$wrapper\"\n");
}

QString posix_account_scripts::restoreWrapper(const QString &previous)
{
    if (previous.isEmpty())
        return QStringLiteral("rm -f \"$wrapper\"\n");
    // printf adds the final newline that was stripped when the old wrapper was read. The directory
    // is not made here: earlier content means that the file already stood in it.
    return QStringLiteral("tmp=$(mktemp \"$wrapper.XXXXXX\")\nprintf '%s\\n' \"") + decodedPrevious(previous)
           + QStringLiteral("\" > \"$tmp\"\nchmod 755 \"$tmp\"\nmv -f \"$tmp\" \"$wrapper\"\n");
}

QString posix_account_scripts::verifyKeyBlock(const QString &user, const RemoteHostAccessCapabilities &capabilities,
                                              const QStringList &allowedIps)
{
    // The options the grant's key line must carry, as the line would be written now.
    const QString expected =
        host_access_rules::authorizedKeyLine(user, QStringLiteral("KEY"), capabilities, allowedIps).chopped(3).trimmed();
    QString body = QStringLiteral(R"sh([ -d "$home/.ssh" ] || fail "missing $home/.ssh directory"
[ -f "$home/.ssh/authorized_keys" ] || fail "missing $home/.ssh/authorized_keys file"
)sh") + readBlock()
                   + QStringLiteral(R"sh([ -n "$block" ] || fail "managed Tarvex key marker was not found in $home/.ssh/authorized_keys"
options=$(printf '%s\n' "$block" | awk 'NR == 1 { if ($1 !~ /^ssh-/) print $1 }')
has_option() { case ",$options," in *,"$1",*) return 0 ;; esac; return 1; }
)sh");
    // These checks give a missing option its own message before the exact comparison. has_option
    // puts commas around both sides, so only a whole option matches.
    if (!capabilities.allowTerminal)
        body += QStringLiteral("has_option no-pty || fail 'SSH terminal is disabled but no-pty is missing'\n");
    if (!capabilities.portForwardingAllowed())
        body += QStringLiteral("has_option no-port-forwarding || fail 'port forwarding is disabled but no-port-forwarding is missing'\n");
    // The comparison of options cannot tell whether the wrapper exists on the host, so its file is
    // tested too.
    if (!capabilities.allowSftp)
        body += QStringLiteral("has_option \"command=\\\"$wrapper\\\"\" || fail 'SFTP is disabled but the session wrapper is missing'\n"
                               "[ -x \"$wrapper\" ] || fail \"missing $wrapper\"\n");
    // Exactly the options the grant sets, allowed sources included.
    body += QStringLiteral("wanted=") + shellQuote(expected) + QStringLiteral(R"sh(
[ "$options" = "$wanted" ] || fail "the managed key carries the options \"$options\" instead of the grant's"
)sh");
    return body;
}

// sudo -n fails instead of asking for a password. For a limited grant, -l asks whether the first
// command is allowed without running it, and a plain true must then be refused.
QString posix_account_scripts::verifySudo(const QString &sudoLevel, const QStringList &limitedCommands)
{
    if (sudoLevel == sudo_level::kLimited && !limitedCommands.isEmpty()) {
        QString words;
        // Splits the command at blanks so that sudo gets separate arguments: "/bin/ls -l /tmp"
        // becomes three quoted words.
        for (const QString &word : limitedCommands.first().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            words += QLatin1Char(' ') + shellQuote(word);
        return QStringLiteral("as_member sudo -n -l --") + words
               + QStringLiteral(" >/dev/null || fail \"the limited sudo rule of $user does not allow its first command\"\n"
                                "if as_member sudo -n true 2>/dev/null; then fail \"$user can run any command through sudo\"; fi\n"
                                "echo 'limited passwordless sudo works'\n");
    }
    return QStringLiteral("as_member sudo -n true || fail \"passwordless sudo does not work for $user\"\n"
                          "echo 'passwordless sudo works'\n");
}

// Leaves the file alone when the block is already as wanted. That path exits the whole script, so
// this piece has to come last.
QString posix_account_scripts::restoreMainBlock(const QString &previous)
{
    return QStringLiteral("want=\"") + decodedPrevious(previous)
           + QStringLiteral("\"\nif [ \"$(main_block)\" = \"$want\" ]; then exit 0; fi\nset_main_block \"$want\"\n");
}

QString posix_account_scripts::base64Of(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Yields a shell expression, not the text itself. Callers place it inside double quotes, which
// keep its line breaks.
QString posix_account_scripts::decodedPrevious(const QString &previous)
{
    return QStringLiteral("$(printf %s ") + shellQuote(base64Of(previous)) + QStringLiteral(" | base64 -d)");
}
