#!/usr/bin/env bash
# Fails when a file of rendering's recording side (the front end) includes a
# GL header or a header of the GL back end, directly or through any header it
# includes. The front end meets the back end only at the command list; what
# it needs to know of the device comes through PRenderInterfaceBase.
# Usage: check_recording_includes_no_gl.sh <source root>
set -uo pipefail

# The recording side: files, or folders whose .cpp and .h files all count.
RECORDING_PATHS=(
  plinthengine/core/rendering/PlinthRenderer.cpp
  plinthengine/include/rendering/PlinthRenderer.h
  plinthengine/include/rendering/PlinthRenderCommand.h
  plinthengine/include/rendering/PlinthRenderStateIndices.h
  plinthengine/include/rendering/PlinthRenderInterfaceBase.h
  plinthengine/include/rendering/PlinthRenderTargetBase.h
  plinthengine/include/rendering/PlinthParameterCapture.h
  plinthengine/include/rendering/PlinthContextSwitch.h
  plinthengine/include/rendering/PlinthSceneWideParameterBuffer.h
  plinthengine/include/rendering/PlinthMaterial.h
  plinthengine/core/Geometry/PlinthMeshInstance.cpp
  plinthengine/include/Geometry/PlinthRenderMeshInstance.h
  plinthengine/include/Geometry/PlinthMeshInstance.h
  plinthengine/include/Geometry/PlinthMeshDrawContext.h
  # Shaders, their passes and pass state, stream definitions, pass types,
  # draw counts by shader, effect variants and materials.
  plinthengine/include/rendering/PlinthShader.h
  plinthengine/include/rendering/PlinthShaderPass.h
  plinthengine/include/rendering/PlinthShaderPassState.h
  plinthengine/include/rendering/PlinthEffectVariant.h
  plinthengine/core/rendering/PlinthShader.cpp
  plinthengine/core/rendering/PlinthShaderStreamDefinition.cpp
  plinthengine/core/rendering/PlinthSceneRenderPassType.cpp
  plinthengine/core/rendering/PlinthShaderUsageStatistics.cpp
  plinthengine/core/rendering/PlinthEffectVariantRelayout.cpp
  plinthengine/core/rendering/PlinthMaterial.cpp
)
# Recording files that still reach the back end, through the GL classes their
# types derive from (textures, sampler states, constant buffers, Geometry's
# blocks); each joins the list above once it no longer does:
# PlinthParameterCapture.cpp, PlinthContextSwitch.cpp,
# PlinthSceneWideParameterBuffer.cpp, PlinthEffect.h, PlinthEffect.cpp and
# PlinthEffectVariant.cpp (through PlinthLight.h), PlinthTexture2D.h,
# plinthengine/core/sprite, plinthengine/include/sprite, and Geometry's
# PlinthRenderMeshInstance.cpp (through the texture headers and
# PlinthLight.h).

# Where quoted and angled includes are looked up, after the including file's
# own folder. A header found in none of them is a system or library header.
INCLUDE_DIRS=(
  plinthengine/include
  platform/cgkit/include
  platform/flashkit/include
  platform/soundkit/include
  src
)

# An include that names the GL back end or a GL header.
FORBIDDEN='^(rendering/gl/|rendering/platform/GL/|GL/|EGL/|Cg/cgGL\.h$|SDL_opengl)'

root=${1:?usage: $0 <source root>}
cd "$root" || exit 1

declare -A includes=()
declare -A seen=()
declare -A via=()
status=0

# Every include line of the tree, read once: includes[file] holds its
# targets, one a line.
while IFS= read -r line; do
  file=${line%%:*}
  name=${line#*:}
  name=${name#*include}
  name=${name#"${name%%[<\"]*}"}
  name=${name:1}
  name=${name%%[>\"]*}
  includes[$file]+="$name"$'\n'
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' \
  --include='*.h' --include='*.hpp' --include='*.cpp' plinthengine platform src)

resolve() {
  local from=$1 name=$2 dir
  if [[ -f "${from%/*}/$name" ]]; then
    resolved="${from%/*}/$name"
    return
  fi
  for dir in "${INCLUDE_DIRS[@]}"; do
    if [[ -f "$dir/$name" ]]; then
      resolved="$dir/$name"
      return
    fi
  done
  resolved=
}

# Walks the includes of a file breadth-first; reports the first chain that
# reaches a forbidden include.
check_file() {
  local start=$1 file name next
  local -a queue=("$start")
  seen=()
  via=()
  seen[$start]=1
  while ((${#queue[@]} > 0)); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while IFS= read -r name; do
      [[ -z "$name" ]] && continue
      if [[ "$name" =~ $FORBIDDEN ]]; then
        local chain="$file" step=$file
        while [[ -n "${via[$step]:-}" ]]; do
          step=${via[$step]}
          chain="$step -> $chain"
        done
        echo "$chain includes $name"
        return 1
      fi
      resolve "$file" "$name"
      next=$resolved
      if [[ -n "$next" && -z "${seen[$next]:-}" ]]; then
        seen[$next]=1
        via[$next]=$file
        queue+=("$next")
      fi
    done <<<"${includes[$file]:-}"
  done
  return 0
}

count=0
for path in "${RECORDING_PATHS[@]}"; do
  if [[ -d "$path" ]]; then
    files=$(find "$path" -name '*.cpp' -o -name '*.h' | sort)
  elif [[ -f "$path" ]]; then
    files=$path
  else
    echo "missing recording file or folder: $path"
    status=1
    continue
  fi
  for file in $files; do
    count=$((count + 1))
    check_file "$file" || status=1
  done
done
if [[ $status -eq 0 ]]; then
  echo "$count recording files include no GL header"
fi
exit $status
