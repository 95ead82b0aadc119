/*
 * Builds the PowerShell text for managing a member's local Windows account; the functions return
 * strings and run nothing themselves. Every script is a shared head plus a short body, so the
 * bodies rely on $name, $start, $end and the helper functions defined there. What one script needs
 * from another is kept on the host: the account's full name, the marked block in authorized_keys
 * and the member's block in sshd_config. createUser has to come before installKey and
 * accountPolicy, which throw when the account is absent. Scripts that replace a key or change
 * group membership print a TARVEX_PREVIOUS line with the earlier state.
 */
#include "features/host_accounts/windows_account_scripts.h"

#include "remote_exec/powershell_text.h"

namespace {

// Shared head: the managed-account test, the member's home and the key block filter.
const char *const kWindowsAccountHead = R"ps($ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$name = @NAME@
$marker = @MARKER@
$start = '# Tarvex managed access start ' + $marker
$end = '# Tarvex managed access end ' + $marker
$blockStart = '# Tarvex managed access for ' + $name + ' start'
$blockEnd = '# Tarvex managed access for ' + $name + ' end'
$sshdConfig = Join-Path $env:ProgramData 'ssh\sshd_config'
$adminKeys = Join-Path $env:ProgramData 'ssh\administrators_authorized_keys'
function Get-ManagedUser {
  $account = Get-LocalUser -Name $name -ErrorAction SilentlyContinue
  if (-not $account) { return $null }
  $rid = [int]($account.SID.Value.Split('-')[-1])
  if ($account.FullName -ne 'Tarvex Managed User' -or $rid -lt 1000) {
    throw "The account $($account.Name) already exists and was not created by Tarvex."
  }
  return $account
}
function Get-ManagedHome($account) {
  $key = 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\' + $account.SID.Value
  $path = (Get-ItemProperty -Path $key -Name ProfileImagePath -ErrorAction SilentlyContinue).ProfileImagePath
  if ([string]::IsNullOrWhiteSpace($path)) { $path = Join-Path 'C:\Users' $account.Name }
  return $path
}
function Split-Block($lines, $from, $to) {
  $kept = New-Object System.Collections.Generic.List[string]
  $inside = New-Object System.Collections.Generic.List[string]
  $skip = $false
  foreach ($line in $lines) {
    if ($line -eq $from) { $skip = $true; continue }
    if ($line -eq $to) { $skip = $false; continue }
    if ($skip) { $inside.Add($line) } else { $kept.Add($line) }
  }
  return @{ kept = $kept; inside = $inside }
}
function Write-Previous($inside) {
  if ($inside.Count -eq 0) { 'TARVEX_PREVIOUS=-' }
  else { 'TARVEX_PREVIOUS=' + [Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes(($inside -join "`n") + "`n")) }
}
function Stop-MemberSessions {
  Get-Process -IncludeUserName -ErrorAction SilentlyContinue |
    Where-Object { $_.UserName -and ($_.UserName -split '\\')[-1] -ieq $name } |
    Stop-Process -Force -ErrorAction SilentlyContinue
  foreach ($line in @(quser 2>$null)) {
    if ($line -match ('^\s*>?' + [regex]::Escape($name) + '\s+(\S+\s+)?(\d+)\s')) { logoff $Matches[2] 2>$null }
  }
}
# sshd_config with the member's block (its own key file) before the administrators' block,
# checked by sshd -t before it replaces the file; sshd restarts only for a change.
function Set-MatchBlock($wanted) {
  $lines = @(Get-Content -Path $sshdConfig)
  $split = Split-Block $lines $blockStart $blockEnd
  $kept = $split.kept
  if ($wanted) {
    $at = $kept.Count
    for ($i = 0; $i -lt $kept.Count; $i++) {
      if ($kept[$i] -match '^\s*Match\s+Group\s+administrators\b') { $at = $i; break }
    }
    $kept.InsertRange($at, [string[]]@($blockStart, ('Match User ' + $name), '       AuthorizedKeysFile .ssh/authorized_keys', $blockEnd))
  }
  if (($kept -join "`n") -eq ($lines -join "`n")) { return }
  $tmp = $sshdConfig + '.tarvex'
  Set-Content -Path $tmp -Value $kept -Encoding ascii
  & (Join-Path $env:SystemRoot 'System32\OpenSSH\sshd.exe') -t -f $tmp
  if ($LASTEXITCODE -ne 0) { Remove-Item -Force $tmp; throw 'The sshd_config block did not pass sshd -t.' }
  Move-Item -Force -Path $tmp -Destination $sshdConfig
  Restart-Service -Name sshd
}
)ps";

// The label becomes a PowerShell comment on the first line, so it must not contain a line break. A
// body that uses $start or $end needs a marker passed in, because both are built from it. The head
// sets $ErrorActionPreference to Stop, so a failing cmdlet ends the script unless the call
// overrides it.
QString windowsScript(const QString &label, const QString &user, const QString &body, const QString &marker = QString())
{
    QString text = QStringLiteral("# ") + label + QLatin1Char('\n') + QString::fromUtf8(kWindowsAccountHead) + body;
    // The head has the placeholders without quotes, as in $name = @NAME@, so what replaces them
    // must be a complete PowerShell literal.
    text.replace(QStringLiteral("@NAME@"), powershell_text::literal(user));
    text.replace(QStringLiteral("@MARKER@"), powershell_text::literal(marker));
    return text;
}

// The dollar sign matters: the result is pasted bare into assignments and parameters, where a
// plain true would be read as a command name or a string.
QString psBool(bool value)
{
    return value ? QStringLiteral("$true") : QStringLiteral("$false");
}

} // namespace

// Needs no account, so the user is left empty. A missing and a stopped service give different
// messages, and the last check tests the role of the login running the script, since the other
// scripts change accounts, sshd_config and services.
QString windows_account_scripts::verifyOpenSshServer()
{
    return windowsScript(QStringLiteral("verify Windows OpenSSH Server"), QString(), QStringLiteral(R"ps($service = Get-Service -Name sshd -ErrorAction SilentlyContinue
if (-not $service) { throw 'Windows OpenSSH Server is not installed.' }
if ($service.Status -ne 'Running') { throw 'Windows OpenSSH Server is not running.' }
$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
  throw 'The login that administers the host must be a local administrator.'
}
'Windows OpenSSH Server is running.'
)ps"));
}

// Answers through the exit code, 0 for found and 1 for not found. It looks up the bare name
// instead of calling Get-ManagedUser, so an account made by someone else counts as existing here
// and does not throw.
QString windows_account_scripts::userExists(const QString &user)
{
    return windowsScript(QStringLiteral("check Windows user"), user,
                         QStringLiteral("if (Get-LocalUser -Name $name -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }\n"));
}

// Can be repeated: an existing managed account keeps its password, and a foreign account of that
// name throws before anything changes. The ProfileList entry is written ahead of the first logon
// so that the home path is already fixed when the key is installed; an entry that exists is left
// alone and its path is used.
QString windows_account_scripts::createUser(const QString &user)
{
    // 24 random bytes give 32 Base64 characters, fewer once + and / are stripped. The fixed ending
    // !Aa1 supplies a symbol, both letter cases and a digit whatever the random part holds, so
    // password complexity rules are met.
    return windowsScript(QStringLiteral("create Windows user"), user, QStringLiteral(R"ps($account = Get-ManagedUser
if (-not $account) {
  # Made here and never sent anywhere: nobody knows it, the key is the only way in.
  $bytes = New-Object byte[] 24
  [Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($bytes)
  $secure = ConvertTo-SecureString -String ('Tarvex-' + ([Convert]::ToBase64String($bytes) -replace '[^A-Za-z0-9]', '') + '!Aa1') -AsPlainText -Force
  New-LocalUser -Name $name -Password $secure -FullName 'Tarvex Managed User' -Description 'Managed by Tarvex team host access' | Out-Null
}
Set-LocalUser -Name $name -PasswordNeverExpires $true
$account = Get-LocalUser -Name $name
$key = 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\' + $account.SID.Value
$memberHome = Join-Path 'C:\Users' $account.Name
if (-not (Test-Path $key)) {
  New-Item -Path $key -Force | Out-Null
  New-ItemProperty -Path $key -Name ProfileImagePath -PropertyType ExpandString -Value $memberHome -Force | Out-Null
  New-ItemProperty -Path $key -Name State -PropertyType DWord -Value 0 -Force | Out-Null
  New-ItemProperty -Path $key -Name RefCount -PropertyType DWord -Value 0 -Force | Out-Null
}
$memberHome = Get-ManagedHome $account
New-Item -ItemType Directory -Force -Path $memberHome | Out-Null
icacls $memberHome /inheritance:e /grant ($name + ':(OI)(CI)F') 'SYSTEM:(OI)(CI)F' 'Administrators:(OI)(CI)F' | Out-Null
)ps"));
}

// Replaces the block of this marker and keeps all other lines. With the file A, start, K1, end and
// the new key K2, Split-Block keeps A and returns K1 as the inside; the file becomes A, start, K2,
// end. TARVEX_PREVIOUS carries K1 with a newline in Base64, or - when there was no block, and is
// printed before the write so that it is known even if a later step fails.
QString windows_account_scripts::installKey(const QString &user, const QString &marker, const QString &keyLine, bool admin,
                                            bool memberKeeps)
{
    // /inheritance:r drops the entries inherited from the home, where createUser grants the member
    // full control; $memberRight then grants F or R explicitly. Set-MatchBlock comes last, when
    // the key file that sshd_config will point at is in place; with $admin false it takes the
    // member's block out.
    return windowsScript(QStringLiteral("install Windows authorized key"), user,
                         QStringLiteral("$keyLine = ") + powershell_text::literal(keyLine) + QStringLiteral("\n$admin = ")
                             + psBool(admin) + QStringLiteral("\n$memberRight = ")
                             + (memberKeeps ? QStringLiteral("'F'") : QStringLiteral("'R'")) + QStringLiteral(R"ps(
$account = Get-ManagedUser
if (-not $account) { throw "remote user $name was not found" }
$memberHome = Get-ManagedHome $account
$keyDir = Join-Path $memberHome '.ssh'
$keyFile = Join-Path $keyDir 'authorized_keys'
New-Item -ItemType Directory -Force -Path $keyDir | Out-Null
if (-not (Test-Path $keyFile)) { New-Item -ItemType File -Path $keyFile | Out-Null }
$split = Split-Block @(Get-Content -Path $keyFile) $start $end
Write-Previous $split.inside
$lines = $split.kept
$lines.Add($start)
$lines.Add($keyLine)
$lines.Add($end)
Set-Content -Path $keyFile -Value $lines -Encoding ascii
icacls $keyDir /inheritance:r /grant 'SYSTEM:(OI)(CI)F' 'Administrators:(OI)(CI)F' ($name + ':(OI)(CI)' + $memberRight) | Out-Null
icacls $keyFile /inheritance:r /grant 'SYSTEM:F' 'Administrators:F' ($name + ':' + $memberRight) | Out-Null
if (-not (Select-String -Path $keyFile -SimpleMatch -Pattern $start -Quiet)) { throw 'managed key marker was not written' }
Set-MatchBlock $admin
)ps"),
                         marker);
}

// An absent account or key file counts as success and prints no TARVEX_PREVIOUS line. Only the
// marked block goes; sshd_config and group membership stay as they are. It must run before
// deleteUser if the block is to be removed, since without the account it exits early.
QString windows_account_scripts::removeKey(const QString &user, const QString &marker)
{
    return windowsScript(QStringLiteral("remove Windows authorized key"), user, QStringLiteral(R"ps($account = Get-ManagedUser
if (-not $account) { 'remote user is absent'; exit 0 }
$keyFile = Join-Path (Join-Path (Get-ManagedHome $account) '.ssh') 'authorized_keys'
if (-not (Test-Path $keyFile)) { 'no authorized_keys file'; exit 0 }
$split = Split-Block @(Get-Content -Path $keyFile) $start $end
Write-Previous $split.inside
Set-Content -Path $keyFile -Value $split.kept -Encoding ascii
if (Select-String -Path $keyFile -SimpleMatch -Pattern $start -Quiet) { throw 'managed key marker is still present' }
)ps"),
                         marker);
}

// The Get-ManagedUser check comes first so that the setting is never applied to an account that
// was not created here.
QString windows_account_scripts::accountPolicy(const QString &user, bool mayChangePassword)
{
    return windowsScript(QStringLiteral("apply Windows account policy"), user,
                         QStringLiteral("$account = Get-ManagedUser\nif (-not $account) { throw \"remote user $name was not found\" }\n"
                                        "Set-LocalUser -Name $name -UserMayChangePassword ")
                             + psBool(mayChangePassword) + QLatin1Char('\n'));
}

// The group is found by its well-known SID because its name differs between Windows languages.
// Members are compared by the part after the last backslash, so PC1\anna matches anna. Adding an
// existing member or removing a missing one would be an error, hence the test before each.
// TARVEX_PREVIOUS is 1 or 0 here, not Base64, and is not printed for an absent account.
QString windows_account_scripts::administratorPolicy(const QString &user, bool admin)
{
    return windowsScript(admin ? QStringLiteral("apply Windows administrator policy")
                               : QStringLiteral("remove Windows administrator policy"),
                         user, QStringLiteral("$admin = ") + psBool(admin) + QStringLiteral(R"ps(
$account = Get-ManagedUser
if (-not $account) { 'remote user is absent'; exit 0 }
$group = Get-LocalGroup -SID 'S-1-5-32-544'
$member = [bool](Get-LocalGroupMember -Group $group | Where-Object { ($_.Name -split '\\')[-1] -ieq $name })
if ($member) { 'TARVEX_PREVIOUS=1' } else { 'TARVEX_PREVIOUS=0' }
if ($admin -and -not $member) { Add-LocalGroupMember -Group $group -Member $name }
if (-not $admin -and $member) { Remove-LocalGroupMember -Group $group -Member $name }
)ps"));
}

// Changes nothing and throws at the first mismatch. Group membership must equal the flag in both
// directions, while sshd_config is examined only for an administrator.
QString windows_account_scripts::verifyRemotePolicy(const QString &user, const QString &marker, bool admin)
{
    // sshd takes the first value it finds for a setting, so the member's block must stand before
    // the administrators' block. Own block at index 3 and group at 7 passes, 9 and 7 fails;
    // without a group block $group stays -1 and any position passes.
    return windowsScript(QStringLiteral("verify Windows remote policy"), user,
                         QStringLiteral("$admin = ") + psBool(admin) + QStringLiteral(R"ps(
$account = Get-ManagedUser
if (-not $account) { throw "remote user $name was not found" }
$keyFile = Join-Path (Join-Path (Get-ManagedHome $account) '.ssh') 'authorized_keys'
if (-not (Test-Path $keyFile)) { throw 'missing authorized_keys file' }
if (-not (Select-String -Path $keyFile -SimpleMatch -Pattern $start -Quiet)) { throw 'managed key marker was not found' }
if ((Test-Path $adminKeys) -and (Select-String -Path $adminKeys -SimpleMatch -Pattern $start -Quiet)) {
  throw 'the managed key is in administrators_authorized_keys, where it opens every administrator'
}
$member = [bool](Get-LocalGroupMember -Group (Get-LocalGroup -SID 'S-1-5-32-544') | Where-Object { ($_.Name -split '\\')[-1] -ieq $name })
if ($admin -and -not $member) { throw 'managed user is not a local administrator' }
if (-not $admin -and $member) { throw 'managed user is a local administrator' }
if ($admin) {
  $lines = @(Get-Content -Path $sshdConfig)
  $own = [Array]::IndexOf($lines, $blockStart)
  $group = -1
  for ($i = 0; $i -lt $lines.Count; $i++) { if ($lines[$i] -match '^\s*Match\s+Group\s+administrators\b') { $group = $i; break } }
  if ($own -lt 0 -or ($group -ge 0 -and $own -gt $group)) { throw 'sshd_config does not point the member at its own authorized_keys' }
}
'managed key block and administrator policy match the grant'
)ps"),
                         marker);
}

// Does nothing for an absent account and throws for a foreign one. Keys and group membership are
// not touched.
QString windows_account_scripts::enableUser(const QString &user)
{
    return windowsScript(QStringLiteral("enable Windows user"), user,
                         QStringLiteral("if (Get-ManagedUser) { Enable-LocalUser -Name $name }\n"));
}

// Disabling stops new logons but leaves running sessions open, so those are ended afterwards; in
// the other order the member could log in again in between.
QString windows_account_scripts::disableUser(const QString &user)
{
    // Stop-MemberSessions first kills processes by owner, then logs off what quser lists. In a
    // line such as anna rdp-tcp#0 2 Active the session id is 2; a disconnected session has no
    // session name, which is why that part of the pattern is optional.
    return windowsScript(QStringLiteral("disable Windows user"), user,
                         QStringLiteral("if (Get-ManagedUser) { Disable-LocalUser -Name $name; Stop-MemberSessions }\n"));
}

// Set-MatchBlock stands outside the condition so that the sshd_config block is removed even when
// the account is already gone. The account itself stays enabled.
QString windows_account_scripts::endAccess(const QString &user)
{
    return windowsScript(QStringLiteral("end member sessions"), user,
                         QStringLiteral("if (Get-ManagedUser) { Stop-MemberSessions }\nSet-MatchBlock $false\n"));
}

// Repeating it after the account is gone still cleans sshd_config and succeeds. Sessions end
// before the removal because Get-ManagedUser and the account name are still valid then. The final
// lookup turns a surviving account into a failure; the home directory is left on disk.
QString windows_account_scripts::deleteUser(const QString &user)
{
    return windowsScript(QStringLiteral("delete Windows user"), user, QStringLiteral(R"ps(if (Get-ManagedUser) {
  Stop-MemberSessions
  Remove-LocalUser -Name $name
}
Set-MatchBlock $false
if (Get-LocalUser -Name $name -ErrorAction SilentlyContinue) { throw "failed to delete Windows user $name" }
)ps"));
}
