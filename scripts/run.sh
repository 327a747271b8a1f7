#!/usr/bin/env bash
# Builds the release configuration and runs the game. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target orevault
exec ./build/release/orevault "$@"
