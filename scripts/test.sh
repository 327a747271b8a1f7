#!/usr/bin/env bash
# Builds the release configuration (what the run command builds), then the
# sanitizer configuration (tests and benchmarks), and runs every test; then
# runs the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# What the run command builds, first: a release build that does not compile
# fails here, not only on a user's machine.
cmake --preset release
cmake --build --preset release

cmake --preset asan
cmake --build --preset asan

# A bounded fuzzing run of every reader of outside input, when the fuzz targets exist.
if [[ -f fuzz/run.sh ]]; then
  bash fuzz/run.sh
fi

ctest --preset asan -j "$(nproc)"

# The threaded tests under ThreadSanitizer: the build preset builds only their
# programs, the test preset runs only their tests.
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan -j "$(nproc)"
