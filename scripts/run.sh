#!/usr/bin/env bash
# Builds the release configuration with the sample content and runs the game
# in the build folder, where the content is written. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target orevault
cd build/release
exec ./orevault "$@"
