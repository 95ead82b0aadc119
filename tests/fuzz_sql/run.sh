#!/usr/bin/env bash
# Fuzzes the SQL lexers, splitter and definers with clang's libFuzzer, ASan and UBSan for N
# seconds (default 60), starting from the seed corpus; inputs it finds stay in the build
# directory's work corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUN_SECONDS=${1:-60}
OUT=${FUZZ_BUILD_DIR:-build-fuzz-sql}
CXX="clang++-14"
command -v ccache >/dev/null && CXX="ccache clang++-14"
mkdir -p "$OUT/obj" "$OUT/corpus"
FLAGS="-std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
FLAGS="$FLAGS -fno-sanitize-recover=undefined -Isrc $(pkg-config --cflags Qt6Core)"
ls src/features/database/sql/*.cpp tests/fuzz_sql/sql_fuzz_harness.cpp tests/fuzz_sql/sql_fuzz_main.cpp \
  | xargs -P4 -I{} sh -c "$CXX $FLAGS -c {} -o $OUT/obj/\$(echo {} | tr / _).o"
clang++-14 -fsanitize=fuzzer,address,undefined "$OUT"/obj/*.o $(pkg-config --libs Qt6Core) -o "$OUT/sql_fuzz"
"$OUT/sql_fuzz" -max_total_time="$RUN_SECONDS" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$OUT/corpus" tests/fuzz_sql/corpus
