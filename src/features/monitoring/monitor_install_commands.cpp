/*
 * Builds the shell and PowerShell text that installs or removes the monitor agent, together with
 * the input to feed it; nothing is run here. An install picks the host's system, checks both
 * addresses, then fills the marks between @ signs in a script template with quoted values. A
 * removal joins a system's own part with the shared per-user part, except on Windows, which has
 * one script. The removal scripts print a marker line that removedLayouts() reads back, so the two
 * must change together.
 */
#include "features/monitoring/monitor_install_commands.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/shell_quote.h"
#include "remote_exec/powershell_text.h"
#include "remote_exec/sudo_script.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace monitor_install_commands {

namespace {

// Begins and ends with a slash, so scriptUrl() can join a base without one and a bare file name.
const QString kScriptsPath = QStringLiteral("/storage/v1/object/public/tarvex-apps/monitor/");

// Runs as the login with the token as its first input line. A subshell, so its clean-up
// trap leaves the wrapper's own alone.
const char *const kPosixInstall = R"sh((
umask 077
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
IFS= read -r t || t=''
printf '%s\n' "$t" > "$d/token" || exit 1
t=''
if ! command -v curl >/dev/null 2>&1; then
  echo 'curl is needed on the host to download the monitor agent.' >&2
  exit 1
fi
if ! curl -fsS --proto @PROTO@ --max-time 120 -o "$d/agent.sh" @URL@; then
  echo 'The monitor agent could not be downloaded from '@URL@'.' >&2
  exit 1
fi
if command -v sha256sum >/dev/null 2>&1; then sum=$(sha256sum "$d/agent.sh"); else sum=$(shasum -a 256 "$d/agent.sh"); fi
if [ "${sum%% *}" != @SUM@ ]; then
  echo 'The downloaded monitor agent does not match its checksum; nothing was run.' >&2
  exit 1
fi
set -- --monitor-token-file "$d/token" --backend-url @BACKEND@ --host-id @HOST@ --monitor-id @MONITOR@
# The system layout wants root and systemd; without them the agent runs as the login.
if [ "$(uname -s)" != Darwin ] && command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  if [ "$(id -u)" = 0 ]; then
    sh "$d/agent.sh" "$@"
    exit $?
  fi
  if [ @HAS_PASSWORD@ = 1 ]; then
    if sudo true 2>/dev/null; then
      sudo sh "$d/agent.sh" "$@"
      exit $?
    fi
  elif command sudo -n true 2>/dev/null; then
    command sudo -n sh "$d/agent.sh" "$@"
    exit $?
  fi
fi
sh "$d/agent.sh" "$@"
)
)sh";

// The per-user layout, last in both removals; ends by naming what was there.
const char *const kUserRemoval = R"sh(pkill -f '[t]arvex-monitor-agent' 2>/dev/null || true
rm -f "$HOME/.tarvex/bin/$a"
rm -f "$HOME/.tarvex/monitor-agent.env"
rm -f "$HOME/.tarvex/logs/monitor-agent.log" "$HOME/.tarvex/logs/monitor-agent.err.log"
printf 'tarvex-monitor-removed:%s\n' "$removed"
)sh";

// The system layout is removed (as root) only where it exists, the per-user one as the login.
const char *const kPosixUninstall = R"sh(a="tarvex-monitor"-agent
removed=''
if [ -e "/etc/systemd/system/$a.service" ] || [ -e "/usr/local/bin/$a" ] || [ -e /etc/tarvex/monitor-agent.env ]; then
  if [ "$(id -u)" = 0 ]; then
    as_root() { "$@"; }
  elif [ @HAS_PASSWORD@ = 1 ]; then
    as_root() { sudo "$@"; }
  else
    as_root() { command sudo -n "$@"; }
  fi
  as_root systemctl stop "$a.service" 2>/dev/null || true
  as_root systemctl disable "$a.service" 2>/dev/null || true
  as_root rm -f "/etc/systemd/system/$a.service"
  as_root systemctl daemon-reload 2>/dev/null || true
  as_root pkill -f '[t]arvex-monitor-agent' 2>/dev/null || true
  as_root rm -f "/usr/local/bin/$a"
  as_root rm -f /etc/tarvex/monitor-agent.env
  as_root rm -f /var/log/tarvex/monitor-agent.log /var/log/tarvex/monitor-agent.err.log
  if [ -e "/etc/systemd/system/$a.service" ] || [ -e "/usr/local/bin/$a" ]; then
    echo 'The system monitor agent could not be removed: sudo was refused.' >&2
    exit 1
  fi
  removed=' system'
fi
if [ -e "$HOME/.tarvex/bin/$a" ] || [ -e "$HOME/.tarvex/monitor-agent.env" ]; then removed="$removed user"; fi
)sh";

// Sets $a and $removed, which the per-user part appended to it reads. The check for files comes
// before any removal, or the report would always be empty, and the unload comes before rm because
// launchctl reads the plist it is given.
const char *const kMacUninstall = R"sh(a="tarvex-monitor"-agent
plist="$HOME/Library/LaunchAgents/com.tarvex.monitor-agent.plist"
removed=''
if [ -e "$plist" ] || [ -e "$HOME/.tarvex/bin/$a" ]; then removed=' user'; fi
launchctl unload "$plist" 2>/dev/null || true
rm -f "$plist"
)sh";

// The token is the first line of standard input; the script runs only when its hash matches.
const char *const kWindowsInstall = R"ps($ErrorActionPreference = 'Stop'
$token = [Console]::In.ReadLine()
$dir = Join-Path $env:TEMP ('tarvex-monitor-' + [guid]::NewGuid().ToString('N'))
New-Item -ItemType Directory -Path $dir | Out-Null
try {
    $tokenFile = Join-Path $dir 'token'
    Set-Content -LiteralPath $tokenFile -Value $token -Encoding ASCII
    $token = $null
    $script = Join-Path $dir 'tarvex-monitor-agent.ps1'
    [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12
    Invoke-WebRequest -UseBasicParsing -Uri @URL@ -OutFile $script
    if ((Get-FileHash -Algorithm SHA256 -LiteralPath $script).Hash.ToLowerInvariant() -ne @SUM@) {
        [Console]::Error.WriteLine('The downloaded monitor agent does not match its checksum; nothing was run.')
        exit 1
    }
    & $script -MonitorTokenFile $tokenFile -BackendUrl @BACKEND@ -HostId @HOST@ -MonitorId @MONITOR@
    exit $LASTEXITCODE
} finally {
    Remove-Item -Recurse -Force -LiteralPath $dir -ErrorAction SilentlyContinue
}
)ps";

// Looks for traces first, since the steps after it delete what it looks for. SilentlyContinue lets
// each step pass when its target is missing, so one script serves both the scheduled task and the
// service. The .exe in sc.exe matters: in Windows PowerShell plain sc is an alias of Set-Content.
const char *const kWindowsUninstall = R"ps($ErrorActionPreference = 'SilentlyContinue'
$removed = ''
if ((Get-ScheduledTask -TaskName TarvexMonitorAgent) -or (Get-Service -Name TarvexMonitorAgent) -or (Test-Path "$env:ProgramFiles\Tarvex Monitor")) { $removed = ' system' }
Stop-Service -Name TarvexMonitorAgent -Force
sc.exe delete TarvexMonitorAgent | Out-Null
Stop-ScheduledTask -TaskName TarvexMonitorAgent
Unregister-ScheduledTask -TaskName TarvexMonitorAgent -Confirm:$false
Stop-Process -Name tarvex-monitor-agent -Force
Remove-Item -Recurse -Force "$env:ProgramFiles\Tarvex Monitor"
Remove-Item -Recurse -Force "$env:ProgramData\Tarvex Monitor"
Remove-Item -Recurse -Force "$env:ProgramFiles\Tarvex"
Remove-Item -Recurse -Force "$env:ProgramData\Tarvex"
Write-Output "tarvex-monitor-removed:$removed"
)ps";

// The script travels as one encoded argument, so its quotes and line breaks need no escaping for
// the host's shell, and standard input stays free for the token.
QString powershellCommand(const QString &script)
{
    return QStringLiteral("powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ")
           + powershell_text::encoded(script);
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString scriptUrl(const MonitorInstallTarget &target, const char *name)
{
    // Every trailing slash is cut, so a base ending in two still gives a single slash before the
    // path.
    QString base = target.fileStoreUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + kScriptsPath + QLatin1String(name);
}

// Hex digits only: the checksum goes into the script's text.
QString checkedSum(const QString &sum)
{
    // Lowercase only, because the POSIX script compares the sum as exact text with the lowercase
    // digits sha256sum prints. An empty sum, as from a missing field, is refused too.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(sum).hasMatch())
        throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("The cloud gave no valid checksum for the monitor agent."));
    return sum;
}

} // namespace

std::optional<HostSystem> installSystem(const std::optional<QString> &remoteOs)
{
    const QString os = remoteOs.value_or(QString()).trimmed().toLower();
    if (os.isEmpty() || os == QLatin1String("unknown"))
        return std::nullopt;
    // The whole word is needed: "darwin" contains "win" and would be taken for Windows by a
    // shorter test. "Microsoft Windows 11" matches, and other text such as "ubuntu" falls through
    // to Posix.
    if (os.contains(QLatin1String("windows")))
        return HostSystem::Windows;
    if (os == QLatin1String("macos") || os == QLatin1String("darwin"))
        return HostSystem::MacOs;
    return HostSystem::Posix;
}

HostSystem uninstallSystem(const std::optional<QString> &remoteOs)
{
    return installSystem(remoteOs).value_or(HostSystem::Posix);
}

void requireSecureAddress(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // An address without a scheme or a host fails as well, so a bare server name is refused.
    if (address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(address.host()))))
        return;
    throw StateError(FailureKind::MonitorAddressNotSecure,
                     QStringLiteral("The monitoring addresses must use HTTPS (plain HTTP only to this computer)."));
}

MonitorHostCommand install(const MonitorInstallTarget &target)
{
    const auto system = installSystem(target.remoteOs);
    if (!system)
        throw StateError(FailureKind::MonitorNeedsOs,
                         QStringLiteral("Test this host first so Tarvex can detect its operating system."));
    // Both are checked before any text is built: the first is where the host fetches a script it
    // will run, the second is where the agent reports.
    requireSecureAddress(target.fileStoreUrl);
    requireSecureAddress(target.backendUrl);
    const QString hostId = QString::number(target.hostId);
    const QString monitorId = QString::number(target.monitorId);
    if (*system == HostSystem::Windows) {
        QString script = QString::fromLatin1(kWindowsInstall);
        // literal() brings the quotes, so the marks stand bare in the template; quotes around a
        // mark there would break the script.
        script.replace(QStringLiteral("@URL@"), powershell_text::literal(scriptUrl(target, "agent.ps1")))
            .replace(QStringLiteral("@SUM@"), powershell_text::literal(checkedSum(target.sums.ps1Sha256)))
            .replace(QStringLiteral("@BACKEND@"), powershell_text::literal(target.backendUrl))
            .replace(QStringLiteral("@HOST@"), powershell_text::literal(hostId))
            .replace(QStringLiteral("@MONITOR@"), powershell_text::literal(monitorId));
        // The script takes the token with a single ReadLine, so a line break inside it would cut
        // it short and leave the rest unread.
        if (target.token.contains(QLatin1Char('\n')) || target.token.contains(QLatin1Char('\r')))
            throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("The monitor install token is malformed."));
        return {powershellCommand(script), target.token.toUtf8() + '\n'};
    }
    // macOS and Linux share this script, which asks uname itself before it tries the system
    // layout. If root cannot be had, it goes on to its last line and installs as the login.
    const QString url = scriptUrl(target, "agent.sh");
    QString script = QString::fromLatin1(kPosixInstall);
    // The leading = makes curl accept that one protocol and no other. As in the Windows script,
    // the quotes come with the value; the error message closes its own quotes around @URL@ for
    // that reason.
    script.replace(QStringLiteral("@PROTO@"),
                   shellQuote(QUrl(url).scheme().toLower() == QLatin1String("https") ? QStringLiteral("=https")
                                                                                     : QStringLiteral("=http")))
        .replace(QStringLiteral("@URL@"), shellQuote(url))
        .replace(QStringLiteral("@SUM@"), shellQuote(checkedSum(target.sums.shSha256)))
        .replace(QStringLiteral("@BACKEND@"), shellQuote(target.backendUrl))
        .replace(QStringLiteral("@HOST@"), shellQuote(hostId))
        .replace(QStringLiteral("@MONITOR@"), shellQuote(monitorId))
        .replace(QStringLiteral("@HAS_PASSWORD@"), target.password.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    // The token goes in as an input line because the script's first read expects it.
    // @HAS_PASSWORD@ chooses how root is reached: 1 calls sudo, while 0 calls command sudo -n,
    // which passes over a shell function of that name and fails instead of asking.
    const SudoScript framed = SudoScript::asLogin(script, target.password, {target.token});
    return {framed.command, framed.input};
}

MonitorHostCommand uninstall(HostSystem system, const QString &password)
{
    switch (system) {
    case HostSystem::Windows:
        // No password is used here or for macOS, so the input stays empty; the macOS script
        // touches only the login's own files.
        return {powershellCommand(QString::fromLatin1(kWindowsUninstall)), {}};
    case HostSystem::MacOs:
        // The quoted script is one argument to /bin/sh, so the login's own shell does not
        // interpret it. In the pkill pattern, [t] matches a plain t but not its own bracketed
        // text, so this command line does not match itself.
        return {QStringLiteral("/bin/sh -c ") + shellQuote(QString::fromLatin1(kMacUninstall) + QLatin1String(kUserRemoval)), {}};
    case HostSystem::Posix:
        break;
    }
    // The system part must come first, as it sets $a and $removed for the per-user part. It
    // ignores single failures and looks again at the end: if the service file or the program is
    // still there, it exits with 1 before the per-user part, and no marker line is printed.
    QString script = QString::fromLatin1(kPosixUninstall) + QLatin1String(kUserRemoval);
    script.replace(QStringLiteral("@HAS_PASSWORD@"), password.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    const SudoScript framed = SudoScript::asLogin(script, password, {});
    return {framed.command, framed.input};
}

QStringList removedLayouts(const QString &output)
{
    // Multiline matching finds the marker among other output. "tarvex-monitor-removed: system
    // user" captures " system user" and gives "system" and "user"; nothing after the colon, or no
    // marker at all, gives an empty list.
    static const QRegularExpression line(QStringLiteral("^tarvex-monitor-removed:(.*)$"), QRegularExpression::MultilineOption);
    const auto match = line.match(output);
    return match.hasMatch() ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
}

} // namespace monitor_install_commands
