#!/usr/bin/env bash
# Prepares a tinysshd for the test user $2 in folder $1 (root only, after prepare.sh): its
# host keys in $1/tinysshd_keys and the user's ~/.ssh/authorized_keys (tinysshd reads no
# other file) with the client Ed25519 key, the only key type it takes.
set -euo pipefail
dir=$1
user=$2
tinysshd-makekey -q "$dir/tinysshd_keys"
exec 9>/run/tarvex-ssh-test.lock
flock 9
home=$(getent passwd "$user" | cut -d: -f6)
install -d -o "$user" -g "$user" -m 0700 "$home/.ssh"
install -o "$user" -g "$user" -m 0600 "$dir/client_ed25519.pub" "$home/.ssh/authorized_keys"
