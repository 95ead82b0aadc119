#!/usr/bin/env bash
# Runs a command on its own session bus with an unlocked gnome-keyring whose files
# live in a throw-away folder, so the user's own keyring is never touched.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch"
# Not exec: the EXIT trap above removes the folder once the session has ended.
dbus-run-session -- bash -c '
  set -euo pipefail
  if ! echo -n "tarvex-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "gnome-keyring-daemon could not be started: the secure-store test cannot run" >&2
    exit 1
  fi
  exec "$@"
' with_keyring "$@"
