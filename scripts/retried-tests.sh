#!/usr/bin/env bash
# Names the tests of a ctest log (run with --repeat until-pass) that failed at least once
# and passed later, with the number of failed attempts; prints nothing when none did.
set -euo pipefail
awk '
  match($0, /Test +#[0-9]+: [^ ]+ /) {
    name = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", name); sub(/ $/, "", name)
    if ($0 ~ /\*\*\*/) failed[name]++
    else if ($0 ~ / Passed /) passed[name] = 1
  }
  END {
    for (name in failed) if (name in passed) { list = list sprintf("  %s (%d failed attempt%s)\n", name, failed[name], failed[name] == 1 ? "" : "s"); n++ }
    if (n) printf "Passed only after a retry (%d):\n%s", n, list
  }' "$1"
