#!/usr/bin/env bash
# Configures and builds into build/ with Ninja on every core. CI (CI=true) builds without
# debug info; developers keep RelWithDebInfo. BUILD_TARGETS (blank-separated) builds only
# those targets; without it everything is built, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
if [ "${CI:-}" = true ]; then
  BUILD_TYPE=${BUILD_TYPE:-Release}
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
fi
if [ -n "${BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # one word per target
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target $BUILD_TARGETS
else
  cmake --build "$BUILD_DIR" -j"$(nproc)"
fi
