#!/usr/bin/env bash
# Builds the libFuzzer targets of the asset-file decoders and of whole-file
# loading with clang and runs each for a bounded time over a seed corpus that
# the asset-file writer makes. PLINTH_FUZZ_SECONDS sets the total time
# (default 60), shared evenly by the two targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
seconds=$(( ${PLINTH_FUZZ_SECONDS:-60} / 2 ))
# libFuzzer reads a limit of 0 as no limit at all.
(( seconds > 0 )) || seconds=1
run() {
  local target=$1 seeds=$2 corpus="$build/corpus-$1"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  "$build/$seeds" "$corpus"
  "$build/$target" "$corpus" \
    -max_total_time="$seconds" -runs=5000000 -max_len=16384 \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/$target-" -print_final_stats=1
}
run plinth_fuzz_cluster plinth_fuzz_seeds
run plinth_fuzz_load plinth_fuzz_load_seeds
# The game movie's native classes need no seeds: calls are built from the bytes.
mkdir -p "$build/corpus-flash"
"$build/plinth_fuzz_flash" "$build/corpus-flash" -max_total_time="$seconds" -max_len=4096 \
  -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/plinth_fuzz_flash-" -print_final_stats=1
# Application scripts and input logs: a seed of each (the first byte picks).
mkdir -p "$build/corpus-script"
printf '\000Frames(3)\nEcho(a b)\n# c\nKeypress(a)\nQuit()\n' > "$build/corpus-script/script"
printf '\0010:Timestep:0.016660\n4:IK:Jump:+:1\n10:KB:0:25:1\n7:Echo:hi)\n' \
  > "$build/corpus-script/log"
"$build/plinth_fuzz_script" "$build/corpus-script" -max_total_time="$seconds" -max_len=4096 \
  -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/plinth_fuzz_script-" -print_final_stats=1
