#!/bin/sh
# Forced command of the fake-OS server: answers the system probes as the system named
# in the file $1 ("macos", "macos-bare", "windows", "windows-cmd" or "freebsd").
os=$(cat "$1")
cmd=$SSH_ORIGINAL_COMMAND
case "$os:$cmd" in
  macos*:"uname -s") echo Darwin ;;
  macos:"sw_vers -productName") echo macOS ;;
  macos:"sw_vers -productVersion") echo 14.5 ;;
  macos-bare:"sw_vers "*) ;;
  macos*:"uname -r") echo 23.5.0 ;;
  freebsd:"uname -s") echo FreeBSD ;;
  windows:"powershell -NoProfile"*) printf 'Microsoft Windows NT 10.0.22631.0\r\n' ;;
  windows-cmd:"cmd /c ver") printf '\r\nMicrosoft Windows [Version 10.0.22631.3737]\r\n' ;;
  *) echo "$cmd: command not found" >&2; exit 127 ;;
esac
