#!/usr/bin/env bash
# Installs, builds, starts what the tests need, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# The secure-store integration test needs a session bus with an unlocked keyring.
exec dbus-run-session -- bash -c '
  set -euo pipefail
  echo -n "tarvex-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  cd "'"$BUILD_DIR"'"
  ctest --output-on-failure -j"$(nproc)"
'
