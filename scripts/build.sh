#!/usr/bin/env bash
# Configures and builds into build/ with Ninja on every core. CI (CI=true) builds without
# debug info and compiles each target's sources in batches of eight (unity build: headers
# and shared templates are compiled once per batch instead of once per file); developers
# keep RelWithDebInfo, one object per file, which rebuilds less after an edit.
# BUILD_TARGETS (blank-separated) builds only those targets; without it everything is built,
# tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
UNITY=${UNITY:-OFF}
if [ "${CI:-}" = true ]; then
  BUILD_TYPE=${BUILD_TYPE:-Release}
  UNITY=ON
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    -DCMAKE_UNITY_BUILD=$UNITY -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "$@"
fi
if [ -n "${BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # one word per target
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target $BUILD_TARGETS
else
  cmake --build "$BUILD_DIR" -j"$(nproc)"
fi
