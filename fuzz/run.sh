#!/usr/bin/env bash
# Builds the libFuzzer targets in a clang configuration of the tree and runs
# each for a bounded time over its seed corpus: the asset-file decoders and
# whole-file loading, asset files' GL platform data, the save-file readers,
# the settings file, movie headers, scripts and input logs, and the results
# of the Cg runtime's compile processes. Seeds come from the writers at run
# time, or from fuzz/corpus/ in the tree; new inputs go to a scratch copy.
# PLINTH_FUZZ_SECONDS sets the total time (default 150), shared evenly; the
# asset-file targets split their share between the processor's widest SIMD
# width and the plain one (PLINTH_SIMD_WIDTH=sse2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz-tree
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPLINTH_SANITIZE=ON -DPLINTH_BUILD_FUZZERS=ON -DPLINTH_BUILD_BENCHMARKS=OFF >/dev/null
targets=(plinth_fuzz_cluster plinth_fuzz_load plinth_fuzz_gl_loader orevault_savesystem_reader_fuzz
  plinth_fuzz_settings plinth_fuzz_movie_header plinth_fuzz_flash
  plinth_fuzz_script plinth_fuzz_cg_protocol)
cmake --build "$build" --target "${targets[@]}" \
  plinth_fuzz_seeds plinth_fuzz_load_seeds plinth_fuzz_gl_loader_seeds plinth_fuzz_cg_protocol_seeds
seconds=$(( ${PLINTH_FUZZ_SECONDS:-150} / ${#targets[@]} ))
# libFuzzer reads a limit of 0 as no limit at all.
(( seconds > 0 )) || seconds=1
export SDL_VIDEODRIVER=offscreen
# run <program> <corpus folder> <longest input> [libFuzzer flags...]
run() {
  local program=$1 seeds=$2 length=$3 name corpus
  shift 3
  name=$(basename "$program")${PLINTH_SIMD_WIDTH:+-$PLINTH_SIMD_WIDTH}
  corpus="$build/corpus-$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp -r "$seeds"/. "$corpus"
  "$program" "$corpus" -max_total_time="$seconds" -runs=5000000 -max_len="$length" \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/$name-" -print_final_stats=1 "$@"
}
# seeds <maker>: a fresh folder of what the maker writes.
seeds() {
  local folder="$build/seeds-$1"
  rm -rf "$folder"
  mkdir -p "$folder"
  "$build/fuzz/$1" "$folder" >&2
  echo "$folder"
}
# run_at_both_widths <program> <corpus folder> <longest input>: half the
# share at the processor's widest SIMD width, half at the plain one.
run_at_both_widths() {
  local share=$seconds
  seconds=$(( (share + 1) / 2 )) PLINTH_SIMD_WIDTH= run "$@"
  seconds=$(( share / 2 > 0 ? share / 2 : 1 )) PLINTH_SIMD_WIDTH=sse2 run "$@"
}
run_at_both_widths "$build/fuzz/plinth_fuzz_cluster" "$(seeds plinth_fuzz_seeds)" 16384
run_at_both_widths "$build/fuzz/plinth_fuzz_load" "$(seeds plinth_fuzz_load_seeds)" 16384
# Mesa keeps caches of its own across loads; leaks are the other targets' to find.
gl_seeds=$(seeds plinth_fuzz_gl_loader_seeds)
# Files that once broke the loader stay among its seeds.
cp fuzz/corpus/gl_loader/* "$gl_seeds"/
run "$build/fuzz/plinth_fuzz_gl_loader" "$gl_seeds" 16384 -detect_leaks=0
run "$build/tests/src/savesystem/orevault_savesystem_reader_fuzz" fuzz/corpus/savefile 120000
run "$build/fuzz/plinth_fuzz_settings" fuzz/corpus/settings 4096
run "$build/fuzz/plinth_fuzz_movie_header" fuzz/corpus/movie 4096
# The game movie's native classes: calls are built from the bytes, no seeds.
mkdir -p "$build/seeds-flash"
run "$build/fuzz/plinth_fuzz_flash" "$build/seeds-flash" 4096
# Application scripts and input logs: a seed of each (the first byte picks).
mkdir -p "$build/seeds-script"
printf '\000Frames(3)\nEcho(a b)\n# c\nKeypress(a)\nQuit()\n' > "$build/seeds-script/script"
printf '\0010:Timestep:0.016660\n4:IK:Jump:+:1\n10:KB:0:25:1\n7:Echo:hi)\n' \
  > "$build/seeds-script/log"
run "$build/fuzz/plinth_fuzz_script" "$build/seeds-script" 4096
# What a compile process sends back (and the requests it reads): a seed of
# each, from the protocol's own writer.
run "$build/fuzz/plinth_fuzz_cg_protocol" "$(seeds plinth_fuzz_cg_protocol_seeds)" 16384
