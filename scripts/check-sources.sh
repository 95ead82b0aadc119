#!/usr/bin/env bash
# Checks of the project's source rules that the compiler does not make. Each check prints
# the offending file:line with its reason; the script fails when any check found something.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0

# core/ stands at the bottom: it includes nothing of the layers built on it.
check_core_includes() {
    local found
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(config|l10n|models|providers|services|utils|screens|widgets|app|terminal|ghostty_vte|ghostty_vte_view)/' \
        src/core 2>/dev/null | sed 's/$/  <- core includes a layer above it/' || true)
    if [ -n "$found" ]; then
        echo "$found"
        failed=1
    fi
}

check_core_includes

exit "$failed"
