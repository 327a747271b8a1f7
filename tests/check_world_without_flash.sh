#!/usr/bin/env bash
# Fails when the world's logic reaches the Flash bridge or the Flash kit:
# src/world includes neither, and the programs built on the world alone hold
# none of their code. What binds the world to the movie lives in src/flash.
# Usage: check_world_without_flash.sh <source root> <program>...
set -uo pipefail

root="$1"
shift
status=0
includes=$(grep -rnE '#include *[<"](src/flash/|Scaleform/|GFx/)' "$root/src/world" || true)
if [[ -n "$includes" ]]; then
  echo "src/world includes the Flash bridge or the Flash kit:"
  echo "$includes"
  status=1
fi
for program in "$@"; do
  if [[ ! -f "$program" ]]; then
    echo "missing program: $program"
    status=1
    continue
  fi
  foreign=$(nm -P "$program" 2>/dev/null | grep -cE '_ZN9Scaleform|_ZN5flash')
  if [[ "$foreign" -ne 0 ]]; then
    echo "$program holds Flash kit or Flash bridge code"
    status=1
  fi
done
if [[ $status -eq 0 ]]; then
  echo "src/world and $# programs on it reach nothing of the Flash bridge or kit"
fi
exit $status
