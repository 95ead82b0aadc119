#!/usr/bin/env bash
# Makes a second test user $1 of the kind $2 (root only, inside with_accounts.sh) and prints
# its password:
#   loud     its ~/.bashrc prints a greeting for every session, as many hosts' do (made
#            once per namespace; the password stays, other servers may be using it)
#   expired  its password has expired, so the next login must change it (a new password
#            on every call)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/private_accounts.sh"
user=$1
kind=$2
secret=$account_dir/$user.password
exec 9>/run/tarvex-ssh-test.lock
flock 9
install -d -m 0700 "$account_dir"
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
if [ "$kind" = expired ] || [ ! -s "$secret" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 > "$secret")
  printf '%s:%s\n' "$user" "$(cat "$secret")" | chpasswd
fi
case "$kind" in
  loud)
    # Replaced in one rename: a test logging in as this user meanwhile must never read a
    # half-written (empty) file and miss the greeting.
    rc=$(mktemp "/home/$user/.bashrc.XXXXXX")
    printf 'echo "Welcome to build-host-7"\necho "Debian GNU/Linux 12 news" >&2\n' > "$rc"
    chmod 0644 "$rc"
    chown "$user": "$rc"
    mv -f "$rc" "/home/$user/.bashrc"
    ;;
  expired) chage -d 0 "$user" ;;
esac
cat "$secret"
