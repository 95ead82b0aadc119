#!/usr/bin/env bash
# Installs, builds, starts what the tests need, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-sources.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# The secure-store test starts its own session bus and unlocked keyring
# (tests/platform_keychain/with_keyring.sh) and fails when it cannot.
cd "$BUILD_DIR"
# The tests mostly wait (sshd, the local cloud, Argon2, timers), so three run per core. A
# test that hangs fails after five minutes instead of taking the whole budget. Timing-bound
# tests (5 s waits around Argon2 sign-ins, streamed replies) can miss under full parallel
# load; a failure is retried before it counts.
exec ctest --output-on-failure --repeat until-pass:3 --timeout 300 -j"$(( $(nproc) * 3 ))"
