#!/usr/bin/env bash
# Builds the libFuzzer target of the asset-file decoders with clang and runs
# it for a bounded time over a seed corpus that the asset-file writer makes.
# PLINTH_FUZZ_SECONDS sets the time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
corpus="$build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/plinth_fuzz_seeds" "$corpus"
"$build/plinth_fuzz_cluster" "$corpus" \
  -max_total_time="${PLINTH_FUZZ_SECONDS:-60}" -runs=5000000 -max_len=16384 \
  -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/" -print_final_stats=1
