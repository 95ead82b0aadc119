#!/usr/bin/env bash
# Builds what an installation holds (Release, in build-package/ unless BUILD_DIR says
# otherwise) and makes the Debian package of it there: tarvex_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export BUILD_DIR=${BUILD_DIR:-build-package}
BUILD_TYPE=Release BUILD_TARGETS="tarvex tarvex-cloud tarvex_vt tarvex_dbnative tarvex_icons" ./scripts/build.sh
cd "$BUILD_DIR"
cpack -G DEB
