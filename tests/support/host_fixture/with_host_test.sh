#!/usr/bin/env bash
# with_host.sh gives its command a private host (accounts, sudo rules, sshd on 127.0.0.1:22,
# a network of its own), passes the command's exit status on, and leaves nothing on the
# machine: no account, home, sudoers file, process or temporary folder, however it ends.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wrapper=$here/with_host.sh
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# What the wrapper, or a command under it, could leave on the machine: the accounts made here
# with their homes and sudo rules, /etc/hosts, /etc/sudoers.d and /usr/local/bin. Only those:
# other tests run beside this one.
accounts="tarvex-owner tarvex-nopasswd tarvex-extra"
machine_state() {
  local name
  for name in $accounts; do
    getent passwd "$name"
    getent group "$name"
    grep "^$name:" /etc/shadow
    ls -d "/home/$name" 2>/dev/null
  done
  md5sum < /etc/hosts
  ls -A /etc/sudoers.d /usr/local/bin
}
before=$(machine_state)

# expect <exit status> <command...>: run under the wrapper with a temporary folder of its own.
expect() {
  local want=$1
  shift
  local tmp got left
  tmp=$(mktemp -d)
  TMPDIR=$tmp "$wrapper" "$@"
  got=$?
  [ "$got" -eq "$want" ] || fail "'$*' ended with $got, not $want"
  left=$(ls -A "$tmp")
  [ -z "$left" ] || fail "'$*' left behind in the temporary folder: $left"
  rm -rf "$tmp"
}

expect 0 true
expect 3 bash -c 'exit 3'
# The host as its tests see it.
expect 0 bash -c '
  set -e
  for role in owner nopasswd; do
    id "tarvex-$role" >/dev/null
    test -d "/home/tarvex-$role"
    test -s "$TARVEX_HOST_DIR/$role.password"
  done
  grep -qx "tarvex-owner ALL=(ALL:ALL) ALL" /etc/sudoers.d/tarvex-owner
  grep -qx "tarvex-nopasswd ALL=(ALL:ALL) NOPASSWD: ALL" /etc/sudoers.d/tarvex-nopasswd
  # The nopasswd account gets root without a password; the owner only with its own.
  test "$(su tarvex-nopasswd -c "sudo -n id -u" </dev/null)" = 0
  ! su tarvex-owner -c "sudo -n id -u" </dev/null 2>/dev/null
  test "$(su tarvex-owner -c "sudo -S -p \"\" id -u" < "$TARVEX_HOST_DIR/owner.password")" = 0
  grep -q "UsePAM yes" "$TARVEX_HOST_DIR/sshd_config"
  (exec 3<>/dev/tcp/127.0.0.1/22; head -c 8 <&3) | grep -q "^SSH-2.0-"
  # lo is the only network there is.
  test "$(ip -o link show | cut -d: -f2)" = " lo"
'
# A command that makes more accounts and files leaves none of them either.
expect 0 bash -c 'useradd --create-home tarvex-extra && echo x > /etc/sudoers.d/tarvex-extra && touch /usr/local/bin/tarvex-extra'

# Ended by a signal while sshd and the command run: everything goes.
tmp=$(mktemp -d)
TMPDIR=$tmp "$wrapper" bash -c 'touch "$0/started"; sleep 60' "$tmp" &
wrapped=$!
for _ in $(seq 200); do
  [ -e "$tmp/started" ] && break
  sleep 0.05
done
[ -e "$tmp/started" ] || fail "the wrapped command never started"
kill -TERM "$wrapped"
wait "$wrapped"
[ $? -ne 0 ] || fail "a wrapper ended by SIGTERM reported success"
for _ in $(seq 100); do
  pgrep -f "$tmp/tarvex-host" >/dev/null || break
  sleep 0.05
done
pgrep -af "$tmp/tarvex-host" && fail "processes of the ended host are still running"
left=$(ls -A "$tmp" | grep -v '^started$')
[ -z "$left" ] || fail "the ended host left behind: $left"
rm -rf "$tmp"

[ "$(machine_state)" = "$before" ] || fail "the machine's accounts, homes, sudo rules, /etc/hosts or /usr/local/bin changed"
id tarvex-owner >/dev/null 2>&1 && fail "the account tarvex-owner exists outside the host"

# Without root or unshare the run fails and says why.
message=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$wrapper" true 2>&1) &&
  fail "a run without root succeeded"
[[ "$message" == *"needs root"* ]] || fail "without root: '$message'"
bin=$(mktemp -d)
ln -s "$(command -v bash)" "$bin/bash"
ln -s "$(command -v env)" "$bin/env"
ln -s "$(command -v id)" "$bin/id"
message=$(PATH=$bin "$wrapper" true 2>&1) && fail "a run without unshare succeeded"
[[ "$message" == *"unshare (util-linux) was not found"* ]] || fail "without unshare: '$message'"
rm -rf "$bin"

[ $failures -eq 0 ] || exit 1
