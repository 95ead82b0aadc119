#!/usr/bin/env bash
# installed_copy_test.sh <build dir> <source dir> <version> <with_keyring.sh>
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") version=$3 with_keyring=$(realpath "$4")
work=$(mktemp -d /tmp/tarvex-installed-XXXXXX)
pids=()
cleanup() {
  local status=$?
  # The unpacked programs run under the keyring's session, not as children of this
  # script: they are ended by their path, which only this run's copy has.
  pkill -f -- "$work/root/usr/" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for _ in $(seq 50); do pgrep -f -- "$work/root/usr/" >/dev/null || break; sleep 0.1; done
  if [ $status -ne 0 ]; then echo "kept for a look: $work" >&2; else rm -rf "$work" 2>/dev/null || true; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, as a user makes it after the build.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$work"/package/tarvex_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "the package's dependencies do not resolve"; }
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr

desktop-file-validate "$usr/share/applications/tarvex.desktop"
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
[ -f "$usr/share/icons/hicolor/scalable/apps/tarvex.svg" ] && [ -f "$usr/share/icons/hicolor/48x48/apps/tarvex.png" ] \
  || fail "the icon is missing from the hicolor theme"
grep -q "<release version=\"$version\"" "$usr"/share/metainfo/*.metainfo.xml || fail "the metainfo names another version"

# Nothing refers to the trees it was built from, and every library resolves on this system.
while IFS= read -r elf; do
  if strings "$elf" | grep -qF -e "$build" -e "$source"; then fail "$elf names the build or source tree"; fi
  if ldd "$elf" 2>&1 | grep -qF -e "not found" -e "$build" -e "$source"; then ldd "$elf" >&2; fail "$elf does not resolve its libraries on its own"; fi
done < <(find "$usr/bin" "$usr/lib" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)

[ "$("$usr/bin/tarvex" --version)" = "Tarvex $version" ] || fail "tarvex --version does not print \"Tarvex $version\""

# What follows runs with the build and source trees out of reach (root only: a mount
# namespace of its own with both covered).
hidden() {
  if [ "$(id -u)" -eq 0 ]; then
    unshare -m -- bash -c 'mount -t tmpfs tmpfs "$1"; mount -t tmpfs tmpfs "$2"; shift 2; exec "$@"' _ "$build" "$source" "$@"
  else
    "$@"
  fi
}

if [ "$(id -u)" -eq 0 ] && hidden test -e "$build/CMakeCache.txt"; then fail "the build tree is still in reach"; fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/cloud" "$work/home"
hidden "$usr/bin/tarvex-cloud" --data "$work/cloud" --port "$port" >"$work/cloud.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/cloud.log" && break; sleep 0.1; done
grep -q listening "$work/cloud.log" || fail "the installed tarvex-cloud did not start"
api="http://127.0.0.1:$port/api"
email=installed@example.com password=Installed-copy-1 vault=Vault-of-the-copy-1
curl -sf -H 'Content-Type: application/json' -d "{\"name\":\"Installed\",\"email\":\"$email\",\"password\":\"$password\"}" \
  "$api/auth/register/request-code" >/dev/null
code=$(grep -o "registration code [0-9]*" "$work/cloud.log" | awk '{print $3}')
curl -sf -H 'Content-Type: application/json' \
  -d "{\"name\":\"Installed\",\"email\":\"$email\",\"password\":\"$password\",\"verificationCode\":\"$code\",\"deviceId\":\"setup\"}" \
  "$api/auth/register" >/dev/null

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

cat >"$work/app.sh" <<APP
#!/usr/bin/env bash
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=xcb TARVEX_API_URL="$api" TARVEX_WEB_APP_URL="http://127.0.0.1:$port" TARVEX_GOOGLE_AUTH_URL="http://127.0.0.1:$port"
exec "$usr/bin/tarvex"
APP
chmod +x "$work/app.sh"
"$with_keyring" bash -c "$(declare -f hidden); build='$build' source='$source' hidden '$work/app.sh'" >"$work/app.log" 2>&1 &
pids+=($!)

shot() { import -window root "$work/$1.png" 2>/dev/null || true; }
# Waits until the app's window has the title, or fails with a screenshot kept.
window_titled() {
  for _ in $(seq 150); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  shot "waiting-for-$2"; fail "no window titled \"$1\" (screenshot in $work)"
}
window_titled "Tarvex — Sign In" sign-in
xdotool type --delay 15 "$email"; xdotool key Tab; xdotool type --delay 15 "$password"; xdotool key Return
window_titled "Tarvex — Create Vault" vault
xdotool type --delay 15 "$vault"; xdotool key Tab; xdotool type --delay 15 "$vault"; xdotool key Return
window_titled "Tarvex" home
sleep 1
# Workspaces in the sidebar, a new workspace, then the workspace's add menu: its first
# entry opens a local terminal (places in the 1280×800 window, wherever it stands). The
# pointer rests before each click, as a hand does: the sidebar widens under it and
# narrows after it.
# (head may close the pipe before xdotool has written every match)
window=$(xdotool search --onlyvisible --name '^Tarvex$' 2>/dev/null | head -1) || true
[ -n "$window" ] || { shot no-window; fail "the signed-in window is not shown"; }
width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
# x from the window's left, or (negative) from its right edge, where the header's buttons sit.
click() {
  local x=$1
  [ "$x" -lt 0 ] && x=$((width + x))
  xdotool mousemove --window "$window" "$x" "$2"; sleep 0.8; xdotool click 1; sleep "${3:-0.8}"
}
for attempt in 1 2 3; do
  click 36 119 1
  xdotool mousemove --window "$window" 640 400; sleep 0.8
  click -85 71
  xdotool type --delay 15 "Installed $attempt"; xdotool key Return; sleep 1
  click -84 106
  click -280 145 1.5
  xdotool type --delay 15 "echo installed-\$((6*7)) > $work/marker"; xdotool key Return
  for _ in $(seq 25); do [ -s "$work/marker" ] && break 2; sleep 0.2; done
  shot "attempt-$attempt"
done
shot local-terminal
[ "$(cat "$work/marker" 2>/dev/null)" = "installed-42" ] || fail "the local shell tab did not run the typed command (screenshot in $work)"
echo "the installed copy signed in and ran a command in a local shell tab"
