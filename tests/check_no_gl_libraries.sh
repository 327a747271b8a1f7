#!/usr/bin/env bash
# Fails when a program that does no window, GL or shader work links SDL, a GL
# library, glslang or SPIRV-Cross: those belong to the GL platform layer, the
# GL back end and the Cg kit, and reach a program only through them.
# Shared libraries show as the program's NEEDED entries; glslang and the
# SPIR-V tools are static, so their code shows as the program's symbols.
set -uo pipefail

status=0
for program in "$@"; do
  if [[ ! -f "$program" ]]; then
    echo "missing program: $program"
    status=1
    continue
  fi
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -iE 'sdl|^lib(GL|OpenGL|GLX|EGL|GLdispatch)\b|glslang|spirv' || true)
  if [[ -n "$needed" ]]; then
    echo "$program needs: $(echo $needed)"
    status=1
  fi
  foreign=$(nm -P "$program" 2>/dev/null | grep -cE '_ZN7glslang|_ZN8spvtools|^spvc_|^SDL_')
  if [[ "$foreign" -ne 0 ]]; then
    echo "$program holds glslang, SPIR-V or SDL code"
    status=1
  fi
done
if [[ $status -eq 0 ]]; then
  echo "$# programs link no SDL, GL, glslang or SPIRV-Cross"
fi
exit $status
