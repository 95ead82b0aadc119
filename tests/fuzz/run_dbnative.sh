#!/usr/bin/env bash
# Fuzzes libdbnative's text readers (mongo shell statements, MySQL and URI connection strings)
# with clang's libFuzzer, ASan and UBSan for N seconds (default 60), from dbnative_corpus/.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUN_SECONDS=${1:-60}
OUT=${FUZZ_BUILD_DIR:-build-fuzz}/dbnative
CXX="clang++-14"
command -v ccache >/dev/null && CXX="ccache clang++-14"
mkdir -p "$OUT/obj" "$OUT/corpus"
FLAGS="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
FLAGS="$FLAGS -fno-sanitize-recover=undefined -Iplatform/dbnative"
ls platform/dbnative/mongo_shell.cpp platform/dbnative/dsn.cpp platform/dbnative/json_text.cpp \
  tests/fuzz/dbnative_fuzz_main.cpp \
  | xargs -P"$(nproc)" -I{} sh -c "$CXX $FLAGS -c {} -o $OUT/obj/\$(echo {} | tr / _).o"
clang++-14 -fsanitize=fuzzer,address,undefined "$OUT"/obj/*.o -o "$OUT/dbnative_fuzz"
"$OUT/dbnative_fuzz" -max_total_time="$RUN_SECONDS" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$OUT/corpus" tests/fuzz/dbnative_corpus
