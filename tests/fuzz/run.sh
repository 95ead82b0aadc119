#!/usr/bin/env bash
# Fuzzes the terminal engine with clang's libFuzzer, ASan and UBSan for N seconds (default 60),
# starting from the seed corpus; inputs it finds stay in the build directory's work corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUN_SECONDS=${1:-60}
OUT=${FUZZ_BUILD_DIR:-build-fuzz}
CXX="clang++-14"
command -v ccache >/dev/null && CXX="ccache clang++-14"
mkdir -p "$OUT/obj" "$OUT/corpus"
FLAGS="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
FLAGS="$FLAGS -fno-sanitize-recover=undefined -Iplatform/vt/include -Iplatform/vt -DTARVEX_VT_BUILDING"
ls platform/vt/*.cpp tests/fuzz/vt_fuzz_harness.cpp tests/fuzz/vt_fuzz_main.cpp \
  | xargs -P"$(nproc)" -I{} sh -c "$CXX $FLAGS -c {} -o $OUT/obj/\$(echo {} | tr / _).o"
clang++-14 -fsanitize=fuzzer,address,undefined "$OUT"/obj/*.o -lutf8proc -o "$OUT/vt_fuzz"
"$OUT/vt_fuzz" -max_total_time="$RUN_SECONDS" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$OUT/corpus" tests/fuzz/corpus
