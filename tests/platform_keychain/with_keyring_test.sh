#!/usr/bin/env bash
# with_keyring.sh passes its command's exit status on and leaves no keyring folder behind,
# whether the command succeeds or fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failures=0

# expect <exit status> <command...>
expect() {
    local want=$1
    shift
    local tmp
    tmp=$(mktemp -d)
    TMPDIR=$tmp "$here/with_keyring.sh" "$@"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "'$*' ended with $got, not $want"
        failures=$((failures + 1))
    fi
    local left
    left=$(ls -A "$tmp")
    if [ -n "$left" ]; then
        echo "'$*' left behind in the temporary folder: $left"
        failures=$((failures + 1))
    fi
    rm -rf "$tmp"
}

expect 0 true
expect 3 bash -c 'exit 3'
# The command really ran on the private keyring.
expect 0 bash -c 'test -d "$XDG_RUNTIME_DIR/keyring" && test -n "$DBUS_SESSION_BUS_ADDRESS"'

# The keyring daemon ends with the session instead of outliving it.
pidfile=$(mktemp)
expect 0 bash -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
    awk "/uint32/ { print \$2 }" > "$0"' "$pidfile"
daemon=$(cat "$pidfile")
rm -f "$pidfile"
if [ -z "$daemon" ]; then
    echo "the keyring daemon's process was not found"
    failures=$((failures + 1))
elif kill -0 "$daemon" 2>/dev/null; then
    echo "the keyring daemon $daemon outlived its session"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] || exit 1
