#!/usr/bin/env bash
# Fails when a file of rendering's recording side (the front end) includes a
# GL header or a header of the GL back end, directly or through any header it
# includes. The front end meets the back end only at the command list; what
# it needs to know of the device comes through PRenderInterfaceBase, and what
# it asks of a resource it holds by pointer through PlinthResourceAccess.h.
#
# It also fails when a GL API header (GL/, EGL/, SDL_opengl, the GL platform
# layer, Cg's GL binding) reaches code through the resource headers that game
# and engine code include (RESOURCE_HEADERS). Those classes derive from their
# GL classes, so a resource header may include its GL base class's header;
# that header, and every header it includes, must then include no GL API
# header: GL names and enums are uint32_t there and the GL code lives in the
# back end's source files.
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
  plinthengine/include/rendering/PlinthResourceAccess.h
  plinthengine/core/rendering/PlinthParameterCapture.cpp
  plinthengine/include/rendering/PlinthParameterCapture.h
  plinthengine/core/rendering/PlinthContextSwitch.cpp
  plinthengine/include/rendering/PlinthContextSwitch.h
  plinthengine/core/rendering/PlinthSceneWideParameterBuffer.cpp
  plinthengine/include/rendering/PlinthSceneWideParameterBuffer.h
  plinthengine/include/rendering/PlinthEffect.h
  plinthengine/core/rendering/PlinthLight.cpp
  plinthengine/include/rendering/PlinthLight.h
  plinthengine/include/rendering/PlinthMaterial.h
  plinthengine/core/Geometry/PlinthMeshInstance.cpp
  plinthengine/include/Geometry/PlinthRenderMeshInstance.h
  plinthengine/include/Geometry/PlinthMeshInstance.h
  plinthengine/include/Geometry/PlinthMeshDrawContext.h
  # Shaders, their passes and pass state, stream definitions, pass types,
  # draw counts by shader, effects, effect variants and materials.
  plinthengine/include/rendering/PlinthShader.h
  plinthengine/include/rendering/PlinthShaderPass.h
  plinthengine/include/rendering/PlinthShaderPassState.h
  plinthengine/include/rendering/PlinthEffectVariant.h
  plinthengine/core/rendering/PlinthShader.cpp
  plinthengine/core/rendering/PlinthShaderStreamDefinition.cpp
  plinthengine/core/rendering/PlinthSceneRenderPassType.cpp
  plinthengine/core/rendering/PlinthShaderUsageStatistics.cpp
  plinthengine/core/rendering/PlinthEffect.cpp
  plinthengine/core/rendering/PlinthEffectVariant.cpp
  plinthengine/core/rendering/PlinthEffectVariantRelayout.cpp
  plinthengine/core/rendering/PlinthMaterial.cpp
  plinthengine/core/Geometry/PlinthRenderMeshInstance.cpp
  plinthengine/core/sprite
  plinthengine/include/sprite
)
# Resource headers that code outside the back end includes: checked for GL
# API headers only.
RESOURCE_HEADERS=(
  plinthengine/include/rendering/PlinthTexture2D.h
  plinthengine/include/rendering/PlinthTexture3D.h
  plinthengine/include/rendering/PlinthTextureCubeMap.h
  plinthengine/include/rendering/PlinthTextureFormat.h
  plinthengine/include/rendering/PlinthSamplerState.h
  plinthengine/include/rendering/PlinthConstantBuffer.h
  plinthengine/include/rendering/PlinthStructuredBuffer.h
  plinthengine/include/rendering/PlinthRenderTarget.h
)

# Where quoted and angled includes are looked up, after the including file's
# own folder. A header found in none of them is a system or library header.
INCLUDE_DIRS=(
  plinthengine/include
  platform/cgkit/include
  platform/flashkit/include
  platform/soundkit/include
  src
)

# An include of a GL API header; and one that names the GL back end or a GL
# API header.
GL_API='^(rendering/platform/GL/|GL/|EGL/|Cg/cgGL\.h$|SDL_opengl)'
BACK_END_OR_GL_API='^(rendering/gl/|rendering/platform/GL/|GL/|EGL/|Cg/cgGL\.h$|SDL_opengl)'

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
# reaches an include matching the pattern.
check_file() {
  local start=$1 forbidden=$2 file name next
  local -a queue=("$start")
  seen=()
  via=()
  seen[$start]=1
  while ((${#queue[@]} > 0)); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while IFS= read -r name; do
      [[ -z "$name" ]] && continue
      if [[ "$name" =~ $forbidden ]]; then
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

# Checks every file of a list of files and folders (whose .cpp and .h files
# all count) against a pattern; checked holds how many files were read.
check_paths() {
  local forbidden=$1 path file files
  shift
  checked=0
  for path in "$@"; do
    if [[ -d "$path" ]]; then
      files=$(find "$path" -name '*.cpp' -o -name '*.h' | sort)
    elif [[ -f "$path" ]]; then
      files=$path
    else
      echo "missing file or folder: $path"
      status=1
      continue
    fi
    for file in $files; do
      checked=$((checked + 1))
      check_file "$file" "$forbidden" || status=1
    done
  done
}

check_paths "$BACK_END_OR_GL_API" "${RECORDING_PATHS[@]}"
count=$checked
check_paths "$GL_API" "${RESOURCE_HEADERS[@]}"
if [[ $status -eq 0 ]]; then
  echo "$count recording files include no GL header"
  echo "$checked resource headers include no GL API header"
fi
exit $status
