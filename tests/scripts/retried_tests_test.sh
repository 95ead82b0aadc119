#!/usr/bin/env bash
# A ctest log as `--repeat until-pass:3` writes it: "flaky" failed twice and then passed,
# "bad" never passed, "steady" passed at once. Only "flaky" is a retried test.
set -uo pipefail
report=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cat >"$log" <<'LOG'
    Start 1: suite.Flaky
    Start 2: steady
1/3 Test #2: steady ...........................   Passed    0.01 sec
    Test #1: suite.Flaky ......................***Failed    0.93 sec
    Start 1: suite.Flaky
    Test #1: suite.Flaky ......................***Timeout 300.01 sec
    Start 1: suite.Flaky
2/3 Test #1: suite.Flaky ......................   Passed    0.93 sec
    Test #3: bad ..............................***Failed    0.21 sec
3/3 Test #3: bad ..............................***Failed    0.18 sec
LOG
expected='Passed only after a retry (1):
  suite.Flaky (2 failed attempts)'
actual=$("$report" "$log")
if [ "$actual" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual"
    exit 1
fi
printf '1/1 Test #1: steady ... Passed\n' >"$log"
actual=$("$report" "$log")
[ -z "$actual" ] || { printf 'a run without retries reported: %s\n' "$actual"; exit 1; }
