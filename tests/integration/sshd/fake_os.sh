#!/bin/sh
# Forced command of the fake-OS server: answers the system probes as the system named
# in the file $1 ("macos", "macos-bare", "windows", "windows-cmd" or "freebsd").
# "tmux-exiting" plays a Linux host whose tmux server is going away under the list (its
# last session was just killed).
# "windows-agent" plays a Windows host whose SSH shell is Git Bash: it runs every command
# with bash in the home folder "winhome" beside $1, and serves SFTP from there.
os=$(cat "$1")
cmd=$SSH_ORIGINAL_COMMAND
# A probe prefixed with "echo <mark>; " gets the mark first, as a POSIX shell prints it;
# a Windows shell would echo the whole line instead.
case "$(cat "$1"):$cmd" in
  windows*) ;;
  *:"echo tarvex-output-begins; "*) echo tarvex-output-begins; cmd=${cmd#echo tarvex-output-begins; } ;;
esac
home=$(dirname "$1")/winhome
case "$os:$cmd" in
  windows-agent:"uname -s -m") echo "MINGW64_NT-10.0-19045 x86_64" ;;
  windows-agent:internal-sftp|windows-agent:*sftp-server) cd "$home" && exec /usr/lib/openssh/sftp-server ;;
  windows-agent:*) cd "$home" && HOME=$home exec bash -c "$cmd" ;;
  macos*:"uname -s") echo Darwin ;;
  macos:"sw_vers -productName") echo macOS ;;
  macos:"sw_vers -productVersion") echo 14.5 ;;
  macos-bare:"sw_vers "*) ;;
  macos*:"uname -r") echo 23.5.0 ;;
  freebsd:"uname -s") echo FreeBSD ;;
  windows:"powershell -NoProfile"*) printf 'Microsoft Windows NT 10.0.22631.0\r\n' ;;
  windows:"powershell.exe -NoProfile -NonInteractive -EncodedCommand "*) printf 'TARVEX_ADMIN_OK\r\n' ;;
  macos*:"sudo -S -p '' -k sh -c "*)
    # sudo as it reads the password from standard input: the file "sudo_password" beside $1.
    IFS= read -r typed
    if [ "$typed" = "$(cat "$(dirname "$1")/sudo_password")" ]; then exit 0; fi
    echo "Sorry, try again." >&2; echo "sudo: 1 incorrect password attempt" >&2; exit 1 ;;
  tmux-exiting:"command -v tmux"*) exit 0 ;;
  tmux-exiting:"env -u TMUX tmux list-sessions "*) echo "server exited unexpectedly" >&2; exit 1 ;;
  windows-cmd:"cmd /c ver") printf '\r\nMicrosoft Windows [Version 10.0.22631.3737]\r\n' ;;
  *) echo "$cmd: command not found" >&2; exit 127 ;;
esac
