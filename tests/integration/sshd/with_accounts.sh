#!/usr/bin/env bash
# Runs a command in a mount namespace of its own whose /etc and /home are overlays of the
# machine's, so the SSH test servers' accounts, passwords and PAM services (prepare.sh,
# extra_user.sh, tinysshd.sh, sshd_server.cpp) are made there and end with the command: the
# machine's own accounts never change. The network stays the machine's (the servers listen on
# free ports of its loopback). Needs root and unshare (util-linux); without them it fails
# naming the cause.
set -euo pipefail
. "${BASH_SOURCE[0]%/*}/../../support/overlay_namespace.sh"

if [ "${1-}" != "--inside" ]; then
  require_root_and_unshare with_accounts.sh "the SSH test servers need root (they make a test account)"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-accounts.XXXXXX")
  status=0
  unshare --mount --propagation private -- "$0" --inside "$scratch" "$@" || status=$?
  rm -rf "$scratch"
  exit "$status"
fi

dir=$2
shift 2
mount_overlays "$dir" /etc /home
exec "$@"
