#!/usr/bin/env bash
# Runs a command on its own session bus with an unlocked gnome-keyring whose files
# live in a throw-away folder, so the user's own keyring is never touched.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch"
# Not exec: the EXIT trap above removes the folder once the session has ended.
# The daemon runs in the foreground as a child of this session, so that it can be ended
# and awaited before the folder goes: left alone it outlives the bus and keeps writing
# into the folder while it is removed.
dbus-run-session -- bash -c '
  set -uo pipefail
  echo -n "tarvex-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
  }
  for _ in $(seq 100); do
    owned && break
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  if ! owned; then
    echo "gnome-keyring-daemon could not be started: the secure-store test cannot run" >&2
    kill "$daemon" 2>/dev/null
    exit 1
  fi
  "$@"
  status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $status
' with_keyring "$@"
