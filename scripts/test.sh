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
exec ctest --output-on-failure -j"$(nproc)"
