#!/usr/bin/env bash
# Installs, builds, starts what the tests need, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh
./scripts/check-sources.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# The secure-store test starts its own session bus and unlocked keyring
# (tests/platform_keychain/with_keyring.sh) and fails when it cannot.
cd "$BUILD_DIR"
# The tests mostly wait (sshd, the local cloud, Argon2, timers), so three run per core. A
# test that hangs fails after five minutes instead of taking the whole budget. A failure is
# tried again (TEST_ATTEMPTS times in all, 3 unless set; 1 turns the retry off) before it
# counts, as a guard only: every test that needed a retry is named at the end of the run.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
ctest --output-on-failure --repeat until-pass:"${TEST_ATTEMPTS:-3}" --timeout 300 -j"$(( $(nproc) * 3 ))" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
"$root/scripts/retried-tests.sh" "$log"
exit "$status"
