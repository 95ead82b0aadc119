#!/usr/bin/env bash
# Feeds scripts/check-sources.sh one snippet at a time: each "bad" snippet must be reported
# at the line of its await, each "good" one not at all.
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect <line reported, or 0 for none> <snippet>
expect() {
    local line=$1 snippet=$2
    printf '%s\n' "$snippet" >"$scratch/snippet.cpp"
    local output
    output=$("$check" "$scratch/snippet.cpp")
    local status=$?
    if [ "$line" = 0 ]; then
        if [ $status -ne 0 ] || [ -n "$output" ]; then
            printf 'reported but fine:\n%s\n-> %s\n\n' "$snippet" "$output"
            failures=$((failures + 1))
        fi
    elif [ $status -eq 0 ] || ! grep -q "^$scratch/snippet.cpp:$line: " <<<"$output"; then
        printf 'not reported at line %s:\n%s\n-> %s\n\n' "$line" "$snippet" "$output"
        failures=$((failures + 1))
    fi
}

# Awaits inside a condition.
expect 1 'if (co_await f()) return;'
expect 1 '    if (!co_await f())'
expect 1 'while (co_await next()) {}'
expect 1 'switch (co_await kind()) {}'
expect 2 'if (ready &&
    co_await f())'
expect 2 'if (
        co_await f()) {}'
expect 1 'if (auto r = co_await f(); r) {}'
# Awaits in a chain or a ?:.
expect 1 'ok = co_await a() || co_await b();'
expect 1 'const bool ok = ready && co_await f();'
expect 1 'return co_await f() && ready;'
expect 1 'x = flag ? co_await a() : b;'
expect 1 'x = flag ? a : co_await b();'
expect 1 'x = co_await f() ? 1 : 2;'
expect 1 'ok = co_await a()
    || co_await b();'
expect 2 'ok = first
    && co_await f();'
# One bad line among good ones is found.
expect 3 'const bool a = co_await f();
if (a) {}
if (a || co_await g()) {}'

# Bound to a local first, or nothing awaited where the operators are.
expect 0 'const bool ok = co_await f();
if (!ok) return;'
expect 0 'if (ready && done)
    co_await f();'
expect 0 'if (ready) { co_await f(); }'
expect 0 'auto &&value = co_await f();'
expect 0 'co_await run(std::forward<Args &&>(args)...);'
expect 0 'co_await f(); // if (co_await g()) would be wrong'
expect 0 '/* co_await a() || co_await b() */ co_await f();'
expect 0 '/*
if (co_await g())
*/'
expect 0 'co_await say("Sure? yes && no || maybe");'
expect 0 'co_await say(QStringLiteral("if (co_await x)"));'
expect 0 'const char c = '\''?'\''; co_await f();'
expect 0 'for (const auto &item : items) co_await f(item);'
expect 0 'co_await f(); const bool both = a && b;'

# Whole folders: every file is read and both are named.
mkdir -p "$scratch/tree/sub"
printf 'if (co_await f()) {}\n' >"$scratch/tree/a.cpp"
printf 'int x;\nx = y ? co_await f() : 0;\n' >"$scratch/tree/sub/b.h"
output=$("$check" "$scratch/tree")
if [ $? -eq 0 ] || ! grep -q 'tree/a.cpp:1: ' <<<"$output" || ! grep -q 'tree/sub/b.h:2: ' <<<"$output"; then
    printf 'folder not read whole:\n%s\n\n' "$output"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
