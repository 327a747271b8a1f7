#!/usr/bin/env bash
# Keeps GL, Cg and SDL headers inside the folders that own them, and keeps
# rendering's front end off the GL back end. Every header, and every file of
# the front end, is checked unless it lies in one of the folders (or is one of
# the few files) named below.
#
# 1. No header outside GL_FOLDERS reaches a GL, Cg or SDL header, directly or
#    through the headers it includes: the engine's, the game's, the content
#    programs', the tests', the benchmarks' and the fuzz targets' headers.
#    A header names the back end's types by declaration; a source that calls
#    the back end includes its header.
# 2. Rendering's front end (every source and header of rendering, Geometry
#    and sprite outside the back end) reaches no header of the back end
#    either. It meets the back end only at the command list; what it needs to
#    know of the device comes through PRenderInterfaceBase, and what it asks
#    of a resource it holds by pointer through PlinthResourceAccess.h.
#    A resource class derives from its GL class (PTexture2D from
#    PTexture2DGL, PMeshSegment from PMeshSegmentGL), so its header includes
#    that class's header and what comes with it: this rule stops at that
#    include, and rule 1 follows it (GL names and enums are uint32_t there).
# Usage: check_recording_includes_no_gl.sh <source root>
set -uo pipefail

# Where GL, Cg and SDL headers may be included: the GL back end, the GL
# platform layer, the framework's window and main on SDL, the platform
# stand-ins.
GL_FOLDERS=(
  plinthengine/core/rendering/gl/
  plinthengine/include/rendering/gl/
  plinthengine/core/Geometry/gl/
  plinthengine/include/Geometry/gl/
  plinthengine/core/rendering/platform/GL/
  plinthengine/include/rendering/platform/GL/
  plinthengine/framework/sdl/
  platform/
)
# Test and benchmark headers that drive GL themselves: the back end's test
# fixtures and the plain-GL baseline that benchmarks compare with.
GL_TEST_HEADERS=(
  tests/plinthengine/core/rendering/RendererGLTestSupport.h
  tests/plinthengine/core/rendering/ResourceGLTestSupport.h
  tests/plinthengine/core/rendering/CgGLCompileWaitFixture.h
  tests/plinthengine/core/sprite/SpriteTestScene.h
  tests/support/ProgramsReady.h
  tests/platform/cgkit/CgkitWindowDraw.h
  bench/support/BenchPlainFrame.h
)
# The front end's folders (rule 2), and the back end's sources that live in
# them: the render thread's playback and the context lock, members of GL
# classes, and the module start-ups that register the GL classes.
FRONT_END_FOLDERS=(
  plinthengine/core/rendering
  plinthengine/include/rendering
  plinthengine/core/Geometry
  plinthengine/include/Geometry
  plinthengine/core/sprite
  plinthengine/include/sprite
)
BACK_END_SOURCES=(
  plinthengine/core/rendering/PlinthRenderThread.cpp
  plinthengine/core/rendering/PlinthRenderContextLock.cpp
  plinthengine/core/rendering/PlinthRenderTarget.cpp
  plinthengine/core/rendering/PlinthTextureCommonBase.cpp
  plinthengine/core/rendering/PlinthUtilityRendering.cpp
  plinthengine/core/Geometry/PlinthUtilityGeometry.cpp
)
# The trees whose headers rule 1 reads.
CHECKED_TREES=(plinthengine src content tests bench fuzz)

# Where an include is looked up after the including file's own folder: the
# file's own tree first (tests and benchmarks both have a support/ folder).
INCLUDE_DIRS=(
  plinthengine/include
  .
  platform/cgkit/include
  platform/flashkit/include
  platform/soundkit/include
  tests
  tests/src
)

# A GL, Cg or SDL header (rule 1); a header of the GL back end (rule 2).
GL_API='^(GL/|EGL/|KHR/|Cg/|SDL2/|SDL[_.])'
BACK_END='^(rendering/gl/|Geometry/gl/|rendering/platform/GL/)'

root=${1:?usage: $0 <source root>}
cd "$root" || exit 1

declare -A includes=()
declare -A skipped=()
declare -A result=()
status=0

for path in "${GL_FOLDERS[@]}" "${GL_TEST_HEADERS[@]}" "${FRONT_END_FOLDERS[@]}" \
  "${BACK_END_SOURCES[@]}"; do
  if [[ ! -e "$path" ]]; then
    echo "missing file or folder: $path"
    status=1
  fi
done
for file in "${GL_TEST_HEADERS[@]}" "${BACK_END_SOURCES[@]}"; do
  skipped[$file]=1
done

# Every include line of the checked trees and the platform stand-ins, read
# once: includes[file] holds its targets, one a line, a quoted one marked with
# a leading '"'.
while IFS= read -r line; do
  file=${line%%:*}
  name=${line#*:}
  name=${name#*include}
  name=${name#"${name%%[<\"]*}"}
  quote=${name:0:1}
  name=${name:1}
  name=${name%%[>\"]*}
  [[ $quote == '"' ]] && name="\"$name"
  includes[$file]+="$name"$'\n'
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' \
  --include='*.h' --include='*.hpp' --include='*.inl' --include='*.cpp' \
  "${CHECKED_TREES[@]}" platform)

in_gl_folder() {
  local folder
  for folder in "${GL_FOLDERS[@]}"; do
    [[ "$1" == "$folder"* ]] && return 0
  done
  return 1
}

# Sets resolved to the file an include names, or to nothing when no folder
# here holds it.
resolve() {
  local from=$1 name=$2 dir
  resolved=
  for dir in "${from%/*}" "${from%%/*}" "${INCLUDE_DIRS[@]}"; do
    if [[ -f "$dir/$name" ]]; then
      resolved="$dir/$name"
      resolved=${resolved#./}
      return
    fi
  done
}

# Whether an include of file names the header of file's own GL class:
# rendering/PlinthTexture2D.h including rendering/gl/PlinthTexture2DGL.h.
is_own_gl_class() {
  local file=$1 name=$2 base
  base=${file##*/}
  base=${base%.*}
  [[ "$name" =~ ^(rendering|Geometry)/gl/${base}GL\.h$ ]]
}

# Walks a file's includes depth first for an include that matches the rule's
# pattern and leaves in result[rule|file] the chain to it, or nothing. Each
# file is walked once per rule. A file met again while its own walk is under
# way counts as clean there: headers that included each other could hide a
# chain from the one walked second (the tree has no such pair).
walk() {
  local rule=$1 file=$2 name next pattern quoted
  local key="$rule|$file"
  [[ -n "${result[$key]+set}" ]] && return
  result[$key]=
  if [[ $rule == gl ]]; then pattern=$GL_API; else pattern="$GL_API|$BACK_END"; fi
  while IFS= read -r name; do
    [[ -z "$name" ]] && continue
    quoted=
    if [[ $name == '"'* ]]; then
      quoted=1
      name=${name:1}
    fi
    if [[ $rule == front ]] && is_own_gl_class "$file" "$name"; then
      continue
    fi
    if [[ "$name" =~ $pattern ]]; then
      result[$key]="$file includes $name"
      return
    fi
    resolve "$file" "$name"
    next=$resolved
    if [[ -z "$next" ]]; then
      # An angled include found nowhere here is a system or library header;
      # a quoted one would be a hole in the walk.
      if [[ -n "$quoted" ]]; then
        echo "$file includes \"$name\", which none of INCLUDE_DIRS holds"
        status=1
      fi
      continue
    fi
    walk "$rule" "$next"
    if [[ -n "${result[$rule|$next]}" ]]; then
      result[$key]="$file -> ${result[$rule|$next]}"
      return
    fi
  done <<<"${includes[$file]:-}"
}

check() {
  local rule=$1 file=$2
  walk "$rule" "$file"
  if [[ -n "${result[$rule|$file]}" ]]; then
    echo "${result[$rule|$file]}"
    status=1
  fi
}

headers=0
while IFS= read -r file; do
  in_gl_folder "$file" && continue
  [[ -n "${skipped[$file]:-}" ]] && continue
  headers=$((headers + 1))
  check gl "$file"
done < <(find "${CHECKED_TREES[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' \) | sort)

front=0
while IFS= read -r file; do
  in_gl_folder "$file" && continue
  [[ -n "${skipped[$file]:-}" ]] && continue
  front=$((front + 1))
  check front "$file"
done < <(find "${FRONT_END_FOLDERS[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [[ $status -eq 0 ]]; then
  echo "$headers headers outside the GL folders reach no GL, Cg or SDL header"
  echo "$front front-end files reach no header of the GL back end"
fi
exit $status
