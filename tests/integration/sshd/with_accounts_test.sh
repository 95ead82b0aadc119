#!/usr/bin/env bash
# The SSH test servers' accounts live only in with_accounts.sh's namespace: there the scripts
# make and re-password them and the servers' logins see them; outside it they refuse, and
# nothing of the run is left in the machine's /etc or /home.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}
probe=tarvex-ssh-probe
machine_state() {
  getent passwd "$probe"
  grep "^$probe:" /etc/shadow
  ls -d "/home/$probe" /etc/tarvex-ssh-test 2>/dev/null
}
before=$(machine_state)

# Outside the namespace the scripts refuse and say where they run.
if message=$("$here/extra_user.sh" "$probe" expired 2>&1); then
  fail "extra_user.sh ran on the machine's own /etc"
fi
case "$message" in *with_accounts.sh*) ;; *) fail "the refusal does not name with_accounts.sh: $message" ;; esac
if "$here/prepare.sh" "$(mktemp -d)" tarvex-ssh-test 1 2 >/dev/null 2>&1; then
  fail "prepare.sh ran on the machine's own /etc"
fi

# Inside it, an expired account is made, its password changes on every call, and the shadow
# entry the login reads is the namespace's; the command's status passes on.
inside=$("$here/with_accounts.sh" bash -c '
  first=$("$1/extra_user.sh" "$2" expired) || exit 10
  second=$("$1/extra_user.sh" "$2" expired) || exit 11
  [ "$first" != "$second" ] || exit 12
  [ "$(chage -l "$2" | grep -c "password must be changed")" -ge 1 ] || exit 13
  getent passwd "$2" >/dev/null || exit 14
  exit 7' _ "$here" "$probe" 2>&1)
status=$?
[ "$status" -eq 7 ] || fail "inside the namespace: exit $status, expected 7: $inside"

after=$(machine_state)
[ "$before" = "$after" ] || fail "the machine's accounts changed: before [$before], after [$after]"
exit $((failures > 0))
