/*
 * Builds the shell and PowerShell scripts that create, change, check, remove and roll back managed
 * accounts on Linux, macOS and Windows hosts; it runs none of them. The scripts are templates with
 * @NAME@-style markers, and the builders join a shared part with a body and then fill in the
 * markers. Passwords are not part of the text: the scripts read them from standard input, so
 * whoever runs one must feed the expected lines. A provisioning script undoes its own work when it
 * fails, and when it succeeds on Linux or macOS it prints marker lines from which the rollback
 * builders choose what to take back.
 */
#include "features/remote_accounts/managed_account_scripts.h"

#include "core/shell_quote.h"
#include "remote_exec/powershell_text.h"

#include <QStringList>

namespace {

// Shared head of the Linux scripts: the managed-account test and the sudo rule writer.
// The rule goes to a temporary file in /etc/sudoers.d (a name with a dot, which sudo
// skips), is checked by visudo with its final mode, and is moved into place.
const char *const kLinuxHead = R"sh(set -e
user=@Q@
rule_file=/etc/sudoers.d/tarvex-@U@
rule_tmp=
uid_min=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null || true)
uid_min=${uid_min:-1000}
require_managed() {
  entry=$(getent passwd "$user") || { echo "Managed account @U@ does not exist." >&2; exit 1; }
  uid=$(printf '%s\n' "$entry" | cut -d: -f3)
  full_name=$(printf '%s\n' "$entry" | cut -d: -f5 | cut -d, -f1)
  case "$full_name" in
    'Tarvex Managed Remote Desktop User'|'Tarvex Managed VNC User') ;;
    *) echo "The account @U@ already exists and is not managed by Tarvex." >&2; exit 1 ;;
  esac
  if [ "$uid" -lt "$uid_min" ]; then
    echo "The account @U@ is a system account and cannot be managed." >&2; exit 1
  fi
}
write_rule() {
  if [ -z "$1" ]; then rm -f "$rule_file"; return 0; fi
  rule_tmp=$(mktemp /etc/sudoers.d/.tarvex-XXXXXX)
  printf '%s\n' "$1" > "$rule_tmp"
  chmod 0440 "$rule_tmp"
  if ! visudo -cf "$rule_tmp" >/dev/null 2>&1; then
    echo "The sudo rule for @U@ did not pass visudo." >&2; exit 1
  fi
  mv -f "$rule_tmp" "$rule_file"
  rule_tmp=
}
)sh";

// Expects the password as one line on standard input. The trap undoes only what the flags say was
// done, so each flag is set right after its step: an account created here is deleted, while one
// that existed is locked if its password was changed and loses its rule if one was written.
// Service, ownership and home checks come before the first change, so a refusal there leaves the
// host as it was. The marker lines are printed last, once nothing can fail any more.
const char *const kLinuxProvision = R"sh(IFS= read -r password
created=false
password_set=false
rule_written=false
finish() {
  status=$?
  if [ -n "$rule_tmp" ]; then rm -f "$rule_tmp"; fi
  if [ "$status" -ne 0 ]; then
    if [ "$created" = true ]; then
      pkill -KILL -u "$user" 2>/dev/null || true
      userdel -r "$user" >/dev/null 2>&1 || userdel "$user" >/dev/null 2>&1 || true
      rm -f "$rule_file"
    else
      if [ "$password_set" = true ]; then usermod -L "$user" >/dev/null 2>&1 || true; fi
      if [ "$rule_written" = true ]; then rm -f "$rule_file"; fi
    fi
  fi
  exit "$status"
}
trap finish EXIT
@CHECK_SERVICE@
if getent passwd "$user" >/dev/null; then
  require_managed
  @CHECK_HOME@
else
  useradd -m -s /bin/bash -c @NAME@ "$user"
  created=true
fi
printf '%s:%s\n' "$user" "$password" | chpasswd
password_set=true
usermod -U -e '' "$user"
write_rule @RULE@
if [ -n @RULE@ ]; then rule_written=true; fi
@VNC_PASSWD@
id -u "$user" >/dev/null
echo "TARVEX_USER_CREATED=$created"
echo "TARVEX_RULE_WRITTEN=$rule_written"
)sh";

// Runs before the account is looked up or made, so a host without the tool is turned down with
// nothing to undo. The password file step later depends on this command.
const char *const kVncTool = R"sh(command -v vncpasswd >/dev/null 2>&1 || { echo 'TigerVNC vncpasswd is required for managed VNC access.' >&2; exit 1; })sh";
// Stricter than the VNC test above: it is not enough that xrdp is installed, its service must be
// active at that moment.
const char *const kXrdpRunning = R"sh(systemctl is-active --quiet xrdp || { echo 'xrdp must be installed and running.' >&2; exit 1; })sh";
// The member owns the home: a link planted there must not send a root write elsewhere.
const char *const kVncHomeCheck = R"sh(home=$(printf '%s\n' "$entry" | cut -d: -f6)
  if [ -L "$home/.vnc" ] || [ -L "$home/.vnc/passwd" ]; then
    echo "The VNC password file of @U@ is a symbolic link; nothing was changed." >&2; exit 1
  fi)sh";
// Written as the account itself, so the file can only land where the member may write.
const char *const kVncPasswordFile = R"sh(printf '%s\n' "$password" | sudo -u "$user" -H -- sh -c 'umask 077
dir="$HOME/.vnc"
if [ -L "$dir" ] || [ -L "$dir/passwd" ]; then echo "The VNC password file of @U@ is a symbolic link." >&2; exit 1; fi
mkdir -p "$dir"
chmod 700 "$dir"
vncpasswd -f > "$dir/.passwd.new"
mv -f "$dir/.passwd.new" "$dir/passwd"
chmod 600 "$dir/passwd"
rm -f "$dir/passwd.disabled"')sh";

// The VNC server reads ~/.vnc/passwd at each sign-in: set aside, it admits nobody. Moved
// by the account itself, like the provisioning's write.
const char *const kVncSetAside = R"sh(sudo -u "$user" -H -- sh -c 'if [ -f "$HOME/.vnc/passwd" ] && [ ! -L "$HOME/.vnc/passwd" ]; then mv -f "$HOME/.vnc/passwd" "$HOME/.vnc/passwd.disabled"; fi')sh";
// A password file written since (a new provisioning) wins over the one set aside.
const char *const kVncRestore = R"sh(sudo -u "$user" -H -- sh -c 'if [ -f "$HOME/.vnc/passwd.disabled" ] && [ ! -L "$HOME/.vnc/passwd.disabled" ] && [ ! -e "$HOME/.vnc/passwd" ]; then mv -f "$HOME/.vnc/passwd.disabled" "$HOME/.vnc/passwd"; fi')sh";

// The trap here only clears a leftover temporary rule; changes are not taken back. Revoke tries
// five times, a second apart, then once more with errors visible, and deletes the rule file only
// after the account is gone. Disable locks the password and also sets the expiry to day 1 after
// 1970, since a password lock alone does not stop a login by key. Verify compares in days: on day
// 20000 an expiry of 1 has passed, one of 20001 has not. For the sudo rule it tests that the file
// is there, not what it says.
const char *const kLinuxLifecycle = R"sh(finish() {
  status=$?
  if [ -n "$rule_tmp" ]; then rm -f "$rule_tmp"; fi
  exit "$status"
}
trap finish EXIT
if [ "@ACTION@" = revoke ]; then
  require_managed
  # A killed session stays the account's until it is reaped: userdel is tried again.
  for _ in 1 2 3 4 5; do
    pkill -KILL -u "$user" 2>/dev/null || true
    userdel -r "$user" >/dev/null 2>&1 && break
    sleep 1
  done
  if getent passwd "$user" >/dev/null; then
    pkill -KILL -u "$user" 2>/dev/null || true
    userdel -r "$user"
  fi
  rm -f "$rule_file"
  exit 0
fi
id -u "$user" >/dev/null
require_managed
case "@ACTION@" in
  disable)
    @VNC_DISABLE@
    usermod -L -e 1 "$user" ;;
  verify)
    passwd -S "$user" | awk '$2 == "L" { print "Managed account @U@ is locked." > "/dev/stderr"; exit 1 }'
    expire=$(getent shadow "$user" | cut -d: -f8)
    if [ -n "$expire" ] && [ "$expire" -le $(( $(date +%s) / 86400 )) ]; then
      echo "Managed account @U@ is expired." >&2; exit 1
    fi ;;
  enable|update)
    usermod -U -e '' "$user"
    @VNC_ENABLE@ ;;
esac
if [ "@ACTION@" = update ]; then write_rule @RULE@; fi
if [ "@ACTION@" = verify ]; then
  if [ @PRIVILEGE@ = none ]; then
    test ! -e "$rule_file" || { echo "Managed account @U@ has an unexpected sudo rule." >&2; exit 1; }
  else
    test -s "$rule_file" || { echo "Managed account @U@ is missing its sudo rule." >&2; exit 1; }
  fi
fi
)sh";

// macOS: the account tools read passwords at their prompts ("-"), fed from variables.
const char *const kMacosHead = R"sh(set -e
user=@Q@
admin_user=@ADMIN@
stage='initialize macOS VNC account'
require_managed() {
  uid=$(dscl . -read "/Users/$user" UniqueID 2>/dev/null | awk '{ print $2 }')
  real_name=$(dscl . -read "/Users/$user" RealName 2>/dev/null | tr '\n' ' ' | sed 's/^RealName: *//; s/ *$//')
  if [ "$real_name" != 'Tarvex Managed VNC User' ]; then
    echo "The account @U@ already exists and is not managed by Tarvex." >&2; exit 1
  fi
  if [ -z "$uid" ] || [ "$uid" -lt 501 ]; then
    echo "The account @U@ is a system account and cannot be managed." >&2; exit 1
  fi
}
enable_account() {
  if ! dscl . -read "/Users/$user" GeneratedUID >/dev/null 2>&1; then
    dscl . -create "/Users/$user" GeneratedUID "$(uuidgen)"
  fi
  authority=$(dscl . -read "/Users/$user" AuthenticationAuthority 2>/dev/null | sed 's/^AuthenticationAuthority: *//' || true)
  if printf '%s' "$authority" | grep -q ';DisabledUser;'; then
    for entry in $authority; do
      case "$entry" in
        *';DisabledUser;'*)
          rest=${entry#*;DisabledUser;}
          # Unwrap only a wrapped entry: the tag usually stands before ";ShadowHash;HASHLIST:<...>",
          # whose closing ">" belongs to it.
          case "$rest" in '<'*'>') rest=${rest#<}; rest=${rest%>} ;; esac
          dscl . -delete "/Users/$user" AuthenticationAuthority "$entry"
          if [ -n "$rest" ]; then dscl . -append "/Users/$user" AuthenticationAuthority "$rest"; fi ;;
      esac
    done
    pwpolicy -u "$user" -clearaccountpolicies >/dev/null 2>&1 || true
  fi
  if dscl . -read "/Users/$user" AuthenticationAuthority 2>/dev/null | grep -q 'DisabledUser'; then
    echo "Managed VNC account @U@ could not be enabled." >&2; exit 1
  fi
  authority=$(dscl . -read "/Users/$user" AuthenticationAuthority 2>/dev/null || true)
  case "$authority" in
    *ShadowHash*|*LocalCachedUser*) ;;
    *) dscl . -create "/Users/$user" AuthenticationAuthority ';ShadowHash;' ;;
  esac
}
screen_sharing_member() {
  dseditgroup -o checkmember -m "$user" com.apple.access_screensharing 2>/dev/null | grep -q '^yes'
}
)sh";

// Reads two lines in this order: the account's password, then the administrator's. A managed
// account that already exists is deleted and made anew, not changed in place. On failure the trap
// names the step held in $stage, so a new step needs its own stage text. It then deletes an
// account that is new to the host, but only disables one that took the place of an earlier
// account. The password is tried with dscl before any group access is granted.
const char *const kMacosProvision = R"sh(IFS= read -r password
IFS= read -r admin_password
replaced=false
created=false
finish() {
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "VNC setup failed during: $stage (exit $status)." >&2
    if [ "$created" = true ] && [ "$replaced" = false ]; then
      printf '%s\n' "$admin_password" | /usr/sbin/sysadminctl -deleteUser "$user" -adminUser "$admin_user" -adminPassword - >/dev/null 2>&1 || true
      rm -rf "/Users/$user"
    elif [ "$created" = true ]; then
      pwpolicy -n /Local/Default -u "$user" -disableuser >/dev/null 2>&1 || true
    fi
  fi
  exit "$status"
}
trap finish EXIT
if dscl . -read "/Users/$user" >/dev/null 2>&1; then
  stage='remove existing macOS VNC account'
  require_managed
  dseditgroup -o edit -d "$user" -t user com.apple.access_screensharing >/dev/null 2>&1 || true
  dseditgroup -o edit -d "$user" -t user admin >/dev/null 2>&1 || true
  printf '%s\n' "$admin_password" | /usr/sbin/sysadminctl -deleteUser "$user" -adminUser "$admin_user" -adminPassword -
  rm -rf "/Users/$user"
  if dscl . -read "/Users/$user" >/dev/null 2>&1; then
    echo "Existing VNC account @U@ could not be removed." >&2; exit 1
  fi
  replaced=true
fi
stage='remove stale macOS VNC home directory'
rm -rf "/Users/$user"
stage='create macOS VNC account'
printf '%s\n%s\n' "$password" "$admin_password" | /usr/sbin/sysadminctl -addUser "$user" -fullName 'Tarvex Managed VNC User' -password - -home "/Users/$user" -shell /bin/zsh -adminUser "$admin_user" -adminPassword -
created=true
if ! dscl . -read "/Users/$user" >/dev/null 2>&1; then
  echo "Managed VNC account @U@ was not created." >&2; exit 1
fi
stage='initialize macOS VNC account password'
printf '%s\n%s\n' "$password" "$admin_password" | /usr/sbin/sysadminctl -resetPasswordFor "$user" -newPassword - -adminUser "$admin_user" -adminPassword -
/usr/bin/pwpolicy -n /Local/Default -u "$user" -enableuser
enable_account
stage='prepare macOS VNC home directory'
home="/Users/$user"
mkdir -p "$home/Library/Preferences"
touch "$home/.AppleSetupDone"
for key in DidSeeCloudSetup DidSeeSyncSetup DidSeeSiriSetup DidSeePrivacy DidSeeAppearanceSetup DidSeeScreenTime DidSeeTouchIDSetup DidSeeApplePaySetup DidSeeAccessibility; do
  defaults write "$home/Library/Preferences/com.apple.SetupAssistant" "$key" -bool true
done
defaults write "$home/Library/Preferences/com.apple.SetupAssistant" LastSeenCloudProductVersion "$(sw_vers -productVersion)"
chown -R -h "$user:staff" "$home"
if dscl . -read "/Users/$user" AuthenticationAuthority 2>/dev/null | grep -q 'DisabledUser'; then
  echo "Managed VNC account @U@ is still disabled." >&2; exit 1
fi
stage='verify macOS VNC account password'
printf '%s\n' "$password" | dscl /Local/Default -authonly "$user"
stage='grant macOS Screen Sharing access'
dseditgroup -o edit -a "$user" -t user com.apple.access_screensharing
if ! screen_sharing_member; then
  echo "Managed VNC account @U@ is missing Screen Sharing access." >&2; exit 1
fi
stage='refresh macOS Screen Sharing authorization'
launchctl kickstart -k system/com.apple.screensharing >/dev/null 2>&1 || true
sleep 2
stage='apply macOS VNC administrator policy'
if [ @ADMIN_FLAG@ = true ]; then
  dseditgroup -o edit -a "$user" -t user admin
else
  dseditgroup -o edit -d "$user" -t user admin >/dev/null 2>&1 || true
fi
stage='verify macOS VNC account'
dscl . -read "/Users/$user" >/dev/null
if [ "$replaced" = true ]; then echo 'TARVEX_VNC_USER_REPLACED=true'; fi
echo 'TARVEX_VNC_USER_CREATED=true'
)sh";

// Only revoke reads the administrator's password from standard input. It tolerates a failing
// sysadminctl, because the lookup afterwards decides whether the account is really gone, and it
// also cleans up the home directory when no account is found. The other actions need an existing
// managed account. All of them end with the Screen Sharing membership test, and all but verify add
// that membership first, disable included. Verify checks the administrator group both ways: a
// missing and an unexpected membership both fail.
const char *const kMacosLifecycle = R"sh(if [ "@ACTION@" = revoke ]; then
  IFS= read -r admin_password
  if dscl . -read "/Users/$user" >/dev/null 2>&1; then
    require_managed
    printf '%s\n' "$admin_password" | /usr/sbin/sysadminctl -deleteUser "$user" -adminUser "$admin_user" -adminPassword - || true
  fi
  rm -rf "/Users/$user"
  if dscl . -read "/Users/$user" >/dev/null 2>&1; then
    echo "Managed VNC account @U@ could not be removed." >&2; exit 1
  fi
  exit 0
fi
dscl . -read "/Users/$user" >/dev/null
require_managed
case "@ACTION@" in
  disable) pwpolicy -n /Local/Default -u "$user" -disableuser ;;
  verify)
    if dscl . -read "/Users/$user" AuthenticationAuthority 2>/dev/null | grep -q 'DisabledUser'; then
      echo 'Managed VNC account is disabled.' >&2; exit 1
    fi ;;
  enable|update) enable_account ;;
esac
if [ "@ACTION@" = update ]; then
  if [ @ADMIN_FLAG@ = true ]; then
    dseditgroup -o edit -a "$user" -t user admin
  else
    dseditgroup -o edit -d "$user" -t user admin >/dev/null 2>&1 || true
  fi
fi
if [ "@ACTION@" != verify ]; then
  dseditgroup -o edit -a "$user" -t user com.apple.access_screensharing
fi
if ! screen_sharing_member; then
  echo 'Managed VNC account is missing Screen Sharing access.' >&2; exit 1
fi
if [ "@ACTION@" = verify ]; then
  if [ @ADMIN_FLAG@ = true ]; then
    dseditgroup -o checkmember -m "$user" admin 2>/dev/null | grep -q '^yes' || { echo 'Managed account is missing administrator privilege.' >&2; exit 1; }
  else
    if dseditgroup -o checkmember -m "$user" admin 2>/dev/null | grep -q '^yes'; then
      echo 'Managed account has unexpected administrator privilege.' >&2; exit 1
    fi
  fi
fi
)sh";

// Changes nothing on the host; it throws at the first condition that is not met. The Stop
// preference matters: it turns a cmdlet error, such as a service that does not exist, into an end
// of the script. The group is looked up by its SID because its name differs between Windows
// languages.
const char *const kWindowsValidation = R"ps($ErrorActionPreference = 'Stop'
$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) { throw 'The SSH provisioning account must be a local administrator.' }
if ((Get-Service -Name 'sshd').Status -ne 'Running') { throw 'OpenSSH Server must be running.' }
if ((Get-Service -Name 'TermService').Status -ne 'Running') { throw 'Remote Desktop Services must be running.' }
if ((Get-ItemProperty -Path 'HKLM:\System\CurrentControlSet\Control\Terminal Server' -Name 'fDenyTSConnections').fDenyTSConnections -ne 0) { throw 'Remote Desktop connections are disabled on this host.' }
$group = Get-LocalGroup -SID 'S-1-5-32-555'
if ([string]::IsNullOrWhiteSpace($group.Name)) { throw 'Remote Desktop Users group was not found.' }
Write-Output 'Windows administrator, OpenSSH, Remote Desktop Services, and RDP policy are ready.'
)ps";

// Shared by the Windows account scripts: an existing account must be ours and no built-in.
const char *const kWindowsManagedCheck = R"ps(function Assert-Managed($account) {
  $rid = $account.SID.Value.Split('-')[-1]
  if ($account.FullName -ne 'Tarvex Managed Remote Desktop User' -or [int]$rid -lt 1000) {
    throw "The account $($account.Name) already exists and is not managed by Tarvex."
  }
}
)ps";

// Reads the password as one line from standard input. The two flags steer the catch block: an
// account created here is removed, an existing one is disabled once its password was changed, and
// one that failed Assert-Managed is left untouched. The bare throw then passes the original error
// on. Group membership is compared by the part after the backslash, whatever the computer name. At
// the end the password is tried with a real local logon. The closing "@ of the embedded C# must
// stay at the start of its line.
const char *const kWindowsProvision = R"ps($ErrorActionPreference = 'Stop'
$name = @NAME@
$plain = [Console]::In.ReadLine()
$password = ConvertTo-SecureString -String $plain -AsPlainText -Force
$created = $false
$passwordSet = $false
try {
  $account = Get-LocalUser -Name $name -ErrorAction SilentlyContinue
  if ($account) {
    Assert-Managed $account
    Set-LocalUser -Name $name -Password $password -PasswordNeverExpires $true -UserMayChangePassword $@MAY_CHANGE@
    $passwordSet = $true
    Enable-LocalUser -Name $name
  } else {
    New-LocalUser -Name $name -Password $password -PasswordNeverExpires -AccountNeverExpires -FullName 'Tarvex Managed Remote Desktop User' | Out-Null
    $created = $true
    Set-LocalUser -Name $name -UserMayChangePassword $@MAY_CHANGE@
  }
  $rdp = Get-LocalGroup -SID 'S-1-5-32-555'
  if (-not (Get-LocalGroupMember -Group $rdp | Where-Object { $_.Name -like "*\$name" })) { Add-LocalGroupMember -Group $rdp -Member $name }
  $admins = Get-LocalGroup -SID 'S-1-5-32-544'
  $isAdmin = [bool](Get-LocalGroupMember -Group $admins | Where-Object { $_.Name -like "*\$name" })
  if ($@ADMIN@) { if (-not $isAdmin) { Add-LocalGroupMember -Group $admins -Member $name } }
  else { if ($isAdmin) { Remove-LocalGroupMember -Group $admins -Member $name -ErrorAction SilentlyContinue } }
  if (-not (Get-LocalUser -Name $name).Enabled) { throw 'Managed RDP account is disabled.' }
  if (-not (Get-LocalGroupMember -Group $rdp | Where-Object { $_.Name -like "*\$name" })) { throw 'Remote Desktop Users membership verification failed.' }
  Add-Type -TypeDefinition @"
using System;
using System.Runtime.InteropServices;
public static class TarvexLogon {
  [DllImport("advapi32.dll", SetLastError = true, CharSet = CharSet.Unicode)]
  public static extern bool LogonUser(string user, string domain, string password, int type, int provider, out IntPtr token);
  [DllImport("kernel32.dll")]
  public static extern bool CloseHandle(IntPtr handle);
}
"@
  $token = [IntPtr]::Zero
  if (-not [TarvexLogon]::LogonUser($name, '.', $plain, 2, 0, [ref]$token)) {
    $code = [Runtime.InteropServices.Marshal]::GetLastWin32Error()
    throw "Managed account failed Windows remote-interactive logon validation (Win32 error $code)."
  }
  if ($token -ne [IntPtr]::Zero) { [TarvexLogon]::CloseHandle($token) | Out-Null }
  if ($created) { Write-Output 'TARVEX_USER_CREATED=true' } else { Write-Output 'TARVEX_USER_CREATED=false' }
  Write-Output "Managed RDP account $name is enabled and passed remote-interactive logon validation."
} catch {
  if ($created) { Remove-LocalUser -Name $name -ErrorAction SilentlyContinue }
  elseif ($passwordSet) { Disable-LocalUser -Name $name -ErrorAction SilentlyContinue }
  throw
}
)ps";

// Only revoke accepts a missing account, so it can be repeated. It tries Remove-LocalUser, then
// net.exe if the account is still found half a second later, and lets a last lookup decide; its
// return skips the group checks, which would fail without an account. Update corrects the groups.
// The closing checks run for every action but disable, whose account is meant to be off. An action
// without a branch of its own, such as verify, does just these checks.
const char *const kWindowsLifecycle = R"ps($ErrorActionPreference = 'Stop'
$name = @NAME@
$action = '@ACTION@'
$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) { throw 'The SSH provisioning account must be a local administrator.' }
$account = Get-LocalUser -Name $name -ErrorAction SilentlyContinue
if (-not $account -and $action -ne 'revoke') { throw "Managed account $name does not exist." }
if ($account) { Assert-Managed $account }
switch ($action) {
  'enable' { Enable-LocalUser -Name $name }
  'disable' { Disable-LocalUser -Name $name }
  'revoke' {
    if ($account) { Remove-LocalUser -Name $name }
    Start-Sleep -Milliseconds 500
    if (Get-LocalUser -Name $name -ErrorAction SilentlyContinue) {
      & "$env:SystemRoot\System32\net.exe" user $name /delete | Out-Null
      if ($LASTEXITCODE -ne 0) { throw "Windows account fallback deletion failed for $name (net.exe exit $LASTEXITCODE)." }
    }
    if (Get-LocalUser -Name $name -ErrorAction SilentlyContinue) { throw "Managed RDP account $name still exists after deletion." }
    Write-Output "Managed Windows RDP account $name was removed and verified absent."
    return
  }
}
$rdp = Get-LocalGroup -SID 'S-1-5-32-555'
$admins = Get-LocalGroup -SID 'S-1-5-32-544'
if ($action -eq 'update') {
  if (-not (Get-LocalGroupMember -Group $rdp | Where-Object { $_.Name -like "*\$name" })) { Add-LocalGroupMember -Group $rdp -Member $name }
  $isAdmin = [bool](Get-LocalGroupMember -Group $admins | Where-Object { $_.Name -like "*\$name" })
  if ($@ADMIN@) { if (-not $isAdmin) { Add-LocalGroupMember -Group $admins -Member $name } }
  else { if ($isAdmin) { Remove-LocalGroupMember -Group $admins -Member $name -ErrorAction SilentlyContinue } }
}
if ($action -ne 'disable') {
  if (-not (Get-LocalUser -Name $name).Enabled) { throw 'Managed RDP account is disabled.' }
  if (-not (Get-LocalGroupMember -Group $rdp | Where-Object { $_.Name -like "*\$name" })) { throw 'Remote Desktop Users membership is missing.' }
  $isAdmin = [bool](Get-LocalGroupMember -Group $admins | Where-Object { $_.Name -like "*\$name" })
  if ($@ADMIN@ -and -not $isAdmin) { throw 'Managed account is missing Local administrator privilege.' }
  if (-not $@ADMIN@ -and $isAdmin) { throw 'Managed account has unexpected Local administrator privilege.' }
}
Write-Output 'Managed Windows RDP account lifecycle check passed.'
)ps";

// Fills in the user name in two forms. @Q@ becomes a quoted shell word for assignments; @U@
// becomes the bare name, for messages and the sudo rule's file name. The bare form has no quoting
// of its own, so the name must consist of plain account characters.
QString filled(const char *text, const QString &user)
{
    QString script = QString::fromUtf8(text);
    script.replace(QStringLiteral("@Q@"), shellQuote(user));
    script.replace(QStringLiteral("@U@"), user);
    return script;
}

// The lowercase words fit both script languages: in PowerShell the template supplies the dollar
// sign, so "$@ADMIN@" becomes "$true", and in the shell the word is compared as text, as in [ true
// = true ].
QString psBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Returns the text of the sudoers file for a privilege. An empty result means no rule, and
// write_rule in the Linux scripts then deletes the rule file instead of writing one.
QString managed_account_scripts::sudoRule(const QString &user, const QString &privilege)
{
    if (privilege == QLatin1String("none"))
        return {};
    // The result is two lines in one string: a Defaults line for this user and the rule itself.
    // NOEXEC keeps the two allowed programs from starting others, a shell from within a pager for
    // instance.
    if (privilege == QLatin1String("limited_passwordless_sudo")) {
        // journalctl's writing options, each by the shortest prefix getopt takes for it
        // (--rot is --rotate); sudo applies the last match, so these come after the allow.
        QString rule = QStringLiteral("Defaults:") + user + QStringLiteral(" env_reset\n") + user
                       + QStringLiteral(" ALL=(root) NOPASSWD:NOEXEC: /usr/bin/systemctl status *, /usr/bin/journalctl --no-pager *");
        // Each prefix becomes a denied pattern: "--rot" adds ", !/usr/bin/journalctl *--rot*",
        // which matches --rotate at any place among the arguments. The leading star is needed
        // because the option may follow others.
        for (const char *option : {"--cursor-", "--fl", "--im", "--rel", "--rot", "--se", "--sm", "--syn", "--up", "--va"})
            rule += QStringLiteral(", !/usr/bin/journalctl *") + QLatin1String(option) + QLatin1Char('*');
        return rule;
    }
    return user + QStringLiteral(" ALL=(ALL) NOPASSWD: ALL");
}

// The flag vnc picks a whole set of parts: the tool check, the home check, the password file and
// the full name for VNC; for remote desktop, the xrdp check and its own name. The two must not be
// mixed.
QString managed_account_scripts::linuxProvision(const QString &user, bool vnc, const QString &privilege)
{
    // The head has to come first. It switches on set -e and defines user, rule_tmp,
    // require_managed and write_rule, which the body uses.
    QString script = filled(kLinuxHead, user) + filled(kLinuxProvision, user);
    script.replace(QStringLiteral("@CHECK_SERVICE@"), QString::fromUtf8(vnc ? kVncTool : kXrdpRunning));
    // Stands right after require_managed in the script because it reads the home directory from
    // $entry, which that function sets. The colon is the shell's command that does nothing.
    script.replace(QStringLiteral("@CHECK_HOME@"), vnc ? filled(kVncHomeCheck, user) : QStringLiteral(":"));
    // This part runs sh -c with a single-quoted text, so a name inside it may use @U@ only: the
    // quotes that come with @Q@ could end the text early.
    script.replace(QStringLiteral("@VNC_PASSWD@"), vnc ? filled(kVncPasswordFile, user) : QString());
    // The full name is how later scripts recognise the account. It must equal one of the two names
    // listed in require_managed, or the next run would refuse the account as foreign.
    script.replace(QStringLiteral("@NAME@"), shellQuote(vnc ? kVncFullName : kRdpFullName));
    // The marker occurs twice, as the argument of write_rule and in the [ -n ... ] test. An empty
    // rule must arrive as a quoted empty word: with nothing after it, [ -n ] would be true and the
    // script would report a rule that was not written.
    script.replace(QStringLiteral("@RULE@"), shellQuote(sudoRule(user, privilege)));
    return script;
}

// The action goes into the script as it is and must be one of revoke, disable, verify, enable or
// update. The privilege matters to update, which writes the rule, and to verify, which checks for
// it.
QString managed_account_scripts::linuxLifecycle(const QString &user, bool vnc, const QString &action, const QString &privilege)
{
    QString script = filled(kLinuxHead, user) + filled(kLinuxLifecycle, user);
    script.replace(QStringLiteral("@ACTION@"), action);
    // Needs no filled(), as these two parts use the script's $user and hold no name markers. The
    // account moves its own file, so the script sets it aside before the lock and restores it
    // after the unlock.
    script.replace(QStringLiteral("@VNC_DISABLE@"), QString::fromUtf8(vnc ? kVncSetAside : ":"));
    script.replace(QStringLiteral("@VNC_ENABLE@"), QString::fromUtf8(vnc ? kVncRestore : ":"));
    script.replace(QStringLiteral("@RULE@"), shellQuote(sudoRule(user, privilege)));
    // With "none" the script's test holds and verify demands that no rule file exists; any other
    // value demands one that is not empty.
    script.replace(QStringLiteral("@PRIVILEGE@"), shellQuote(privilege));
    return script;
}

// Unlike the Linux scripts, these need an existing administrator: his name goes into the text, his
// password comes in on standard input as the second line.
QString managed_account_scripts::macosProvision(const QString &user, const QString &adminUser, bool admin)
{
    QString script = filled(kMacosHead, user) + filled(kMacosProvision, user);
    // @ADMIN@ is the administrator's name here, while in the Windows scripts the same marker is a
    // yes or no. @ADMIN_FLAG@ is not touched by this replacement, since the marker's closing @ is
    // part of the match.
    script.replace(QStringLiteral("@ADMIN@"), shellQuote(adminUser));
    script.replace(QStringLiteral("@ADMIN_FLAG@"), psBool(admin));
    return script;
}

// For revoke the caller must send the administrator's password as the first and only input line;
// the other actions read no input.
QString managed_account_scripts::macosLifecycle(const QString &user, const QString &adminUser, const QString &action,
                                                bool admin)
{
    // The head also brings enable_account. Traced for an entry
    // ";DisabledUser;;ShadowHash;HASHLIST:<X>": cutting the tag leaves ";ShadowHash;HASHLIST:<X>",
    // which does not start with "<", so its closing bracket stays and the rest is stored again.
    QString script = filled(kMacosHead, user) + filled(kMacosLifecycle, user);
    script.replace(QStringLiteral("@ADMIN@"), shellQuote(adminUser));
    script.replace(QStringLiteral("@ACTION@"), action);
    script.replace(QStringLiteral("@ADMIN_FLAG@"), psBool(admin));
    return script;
}

// Takes back a provisioning that ran to its end, judged by the marker lines in its output. A
// script that failed earlier has already cleaned up through its own trap and printed no markers.
// The marker constants must match the lines echoed by kLinuxProvision.
QString managed_account_scripts::linuxRollback(const QString &user, const QString &output)
{
    QString script = QStringLiteral("set -e\n");
    if (output.contains(kCreatedMarker)) {
        // pkill reports failure when the user has no processes, which set -e would take as the
        // end, hence the "|| true". userdel has no such allowance: if it fails, the script stops
        // with an error and the rule file stays.
        script += QStringLiteral("pkill -KILL -u @Q@ 2>/dev/null || true\nuserdel -r @Q@\nrm -f /etc/sudoers.d/tarvex-@U@\n");
    } else {
        // An account that existed before is locked, not deleted. Its former password was
        // overwritten and cannot be put back, so a lock is what remains.
        script += QStringLiteral("usermod -L @Q@\n");
        if (output.contains(kRuleWrittenMarker))
            script += QStringLiteral("rm -f /etc/sudoers.d/tarvex-@U@\n");
    }
    return script.replace(QStringLiteral("@Q@"), shellQuote(user)).replace(QStringLiteral("@U@"), user);
}

// Reads the administrator's password in both cases, although only the deletion uses it, so the
// caller can feed the same input without knowing which branch was chosen.
QString managed_account_scripts::macosRollback(const QString &user, const QString &adminUser, const QString &output)
{
    QString script = QStringLiteral("set -e\nIFS= read -r admin_password\n");
    // An account that replaced an earlier one is only disabled, as the trap in kMacosProvision
    // does. The text must stay equal to the line echoed there.
    if (output.contains(QLatin1String("TARVEX_VNC_USER_REPLACED=true")))
        script += QStringLiteral("pwpolicy -n /Local/Default -u @Q@ -disableuser\n");
    else
        script += QStringLiteral("printf '%s\\n' \"$admin_password\" | /usr/sbin/sysadminctl -deleteUser @Q@ -adminUser @A@ -adminPassword -\n"
                                 "rm -rf /Users/@Q@\n");
    // In /Users/@Q@ the quoted name directly follows the path, and the shell joins both into one
    // word. No bare form of the name is used here, so there is no @U@ to fill.
    return script.replace(QStringLiteral("@Q@"), shellQuote(user)).replace(QStringLiteral("@A@"), shellQuote(adminUser));
}

// Returned as it stands, since this script has no markers: it looks at the host and not at an
// account.
QString managed_account_scripts::windowsValidation()
{
    return QString::fromUtf8(kWindowsValidation);
}

// The script expects the new account's password as the first input line. mayChangePassword and
// admin are applied to an existing account as well, so provisioning again can also withdraw
// administrator rights.
QString managed_account_scripts::windowsProvision(const QString &user, bool mayChangePassword, bool admin)
{
    QString script = QString::fromUtf8(kWindowsProvision);
    // Goes in after the first line, which sets the error preference, and before the code, since
    // PowerShell must have met a function's definition before a call to it runs.
    script.insert(script.indexOf(QLatin1Char('\n')) + 1, QString::fromUtf8(kWindowsManagedCheck));
    // The template has no quotes around @NAME@, so the literal has to bring its own. The shell's
    // quoting would not do, as PowerShell escapes quotes differently.
    script.replace(QStringLiteral("@NAME@"), powershell_text::literal(user));
    script.replace(QStringLiteral("@MAY_CHANGE@"), psBool(mayChangePassword));
    script.replace(QStringLiteral("@ADMIN@"), psBool(admin));
    return script;
}

// Here the caller says whether the account was created, instead of passing the output. A created
// account is removed if it is still there, so a repeated rollback does no harm; one that existed
// before is disabled, and under the Stop preference a missing one is then an error.
QString managed_account_scripts::windowsRollback(const QString &user, bool created)
{
    const QString name = powershell_text::literal(user);
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n")
           + (created ? QStringLiteral("if (Get-LocalUser -Name ") + name + QStringLiteral(" -ErrorAction SilentlyContinue) { Remove-LocalUser -Name ")
                            + name + QStringLiteral(" }\n")
                      : QStringLiteral("Disable-LocalUser -Name ") + name + QLatin1Char('\n'));
}

// The action lands inside single quotes and is compared as text, so its spelling must match the
// template's branches.
QString managed_account_scripts::windowsLifecycle(const QString &user, const QString &action, bool admin)
{
    QString script = QString::fromUtf8(kWindowsLifecycle);
    script.insert(script.indexOf(QLatin1Char('\n')) + 1, QString::fromUtf8(kWindowsManagedCheck));
    script.replace(QStringLiteral("@NAME@"), powershell_text::literal(user));
    script.replace(QStringLiteral("@ACTION@"), action);
    // Filled in for every action, even revoke, which does not use it: PowerShell parses the whole
    // script before it runs the first line, and a marker left behind would break that.
    script.replace(QStringLiteral("@ADMIN@"), psBool(admin));
    return script;
}
