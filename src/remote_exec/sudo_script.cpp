/*
 * Builds the command and the standard input for a bash script that needs sudo. Both entry points
 * go through framed(), which puts the shell prelude before the body, encodes the result and lays
 * out the input in the order the prelude reads it. The prelude and that layout must change
 * together.
 */
#include "remote_exec/sudo_script.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QRandomGenerator>

namespace {

// Reads the password line, keeps it for the askpass program and drops lines up to the
// marker. Ends with a `sudo` function that hands sudo the askpass program.
const char *const kSudoPrelude = R"sh(tarvex_pass_dir=$(mktemp -d) || exit 1
trap 'rm -rf "$tarvex_pass_dir"' EXIT
chmod 700 "$tarvex_pass_dir" || exit 1
IFS= read -r tarvex_line || true
(umask 077; printf '%s\n' "$tarvex_line" > "$tarvex_pass_dir/password") || exit 1
while IFS= read -r tarvex_line; do
  if [ "$tarvex_line" = '@MARKER@' ]; then break; fi
done
unset tarvex_line
printf '#!/bin/sh\nexec cat "%s/password"\n' "$tarvex_pass_dir" > "$tarvex_pass_dir/askpass" || exit 1
chmod 700 "$tarvex_pass_dir/askpass" || exit 1
# sudo would only say "unable to run" the helper.
if ! "$tarvex_pass_dir/askpass" >/dev/null 2>&1; then
  echo "sudo's password helper cannot run from $tarvex_pass_dir: the host's temporary folder is mounted noexec. Set TMPDIR on the host to a folder that allows programs." >&2
  exit 1
fi
export SUDO_ASKPASS="$tarvex_pass_dir/askpass"
sudo() { command sudo -A "$@"; }
)sh";

// The base64 alphabet has no quote character, so single quotes are enough to make any text one
// shell word.
QString base64Word(const QString &text)
{
    return QLatin1Char('\'') + QString::fromLatin1(text.toUtf8().toBase64()) + QLatin1Char('\'');
}

// The outer double quotes keep the decoded text one argument, with its spaces and line breaks
// inside. "id" becomes "$(printf %s 'aWQ=' | base64 -d)"; command substitution drops trailing
// newlines.
QString decoded(const QString &text)
{
    return QStringLiteral("\"$(printf %s ") + base64Word(text) + QStringLiteral(" | base64 -d)\"");
}

SudoScript framed(const QString &wrapperBody, const QString &password, const QStringList &secretLines)
{
    // Each value takes exactly one input line, so a line break inside one would shift all that
    // follow. The check runs before anything is built.
    const QStringList secrets = QStringList(secretLines) << password;
    for (const QString &secret : secrets) {
        if (secret.contains(QLatin1Char('\n')) || secret.contains(QLatin1Char('\r')) || secret.contains(QChar(0)))
            throw StateError(FailureKind::PasswordLineBreaks, QStringLiteral("A password cannot contain line breaks."));
    }
    const QString marker = QStringLiteral("tarvex-input-")
                           + QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16))
                           + QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16));
    // The marker is filled in before the body is appended, so the same placeholder text inside a
    // caller's script stays untouched.
    const QString wrapper = QString::fromLatin1(kSudoPrelude).replace(QStringLiteral("@MARKER@"), marker) + wrapperBody;
    SudoScript script;
    script.command = QStringLiteral("bash -c ") + decoded(wrapper);
    // With password "pw" and secrets "a" and "b" the input is pw, the marker, a, b, each on its
    // own line; the script's first read then returns "a".
    script.input = password.toUtf8() + '\n' + marker.toLatin1() + '\n';
    for (const QString &secret : secretLines)
        script.input += secret.toUtf8() + '\n';
    return script;
}

} // namespace

SudoScript SudoScript::asRoot(const QString &script, const QString &password, const QStringList &secretLines)
{
    // The script is encoded here as the inner bash's argument and again with the whole wrapper in
    // framed(). The sudo named here is the prelude's function.
    return framed(QStringLiteral("sudo -p '' bash -c ") + decoded(script) + QLatin1Char('\n'), password, secretLines);
}

// The script runs in the same shell as the prelude, which is how it sees the sudo function. It
// must not set its own EXIT trap: that would replace the one that removes the password folder.
SudoScript SudoScript::asLogin(const QString &script, const QString &password, const QStringList &secretLines)
{
    return framed(script, password, secretLines);
}
