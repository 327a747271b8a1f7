# Helpers that every target of the project is built with: one place for the
# warning flags, the floating-point rules and the sanitizers.

set(PLINTH_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")

function(plinth_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -ffp-contract=off)
  if(PLINTH_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(PLINTH_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  # The sanitizer builds also check the thread rules (PlinthThreadRules.h),
  # and their allocators keep heaps of their own (PlinthHeapWarmUp.cpp).
  if(PLINTH_SANITIZE OR PLINTH_SANITIZE_THREAD)
    target_compile_definitions(${target} PRIVATE PLINTH_CHECK_THREAD_RULES=1
      PLINTH_SANITIZED_HEAP=1)
  endif()
endfunction()

# plinth_library(name SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A static library for one engine module or game area. Its public headers are
# found through plinthengine/include and the source root.
function(plinth_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    "${PLINTH_SOURCE_ROOT}/plinthengine/include" "${PLINTH_SOURCE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  plinth_apply_flags(${name})
endfunction()

function(plinth_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  plinth_apply_flags(${name})
endfunction()

# Test and benchmark programs live in folders of their own: each names the
# compile program of the Cg runtime (platform/cgkit) that the build made,
# which the game finds beside itself.
function(plinth_use_cg_compiler_in_build target)
  target_sources(${target} PRIVATE "${PLINTH_SOURCE_ROOT}/tests/support/CgCompilerInBuild.cpp")
  target_compile_definitions(${target} PRIVATE
    PLINTH_CG_COMPILER="$<TARGET_FILE:cgkit_compiler>")
endfunction()

# plinth_test(name SOURCES ... DEPS ... [TIMEOUT seconds])
# One GoogleTest executable; every test case becomes a CTest test that runs
# headless (offscreen video, dummy audio) under a time limit. The default is
# for a case of up to a minute on a machine loaded several times over (one of
# 20 s idle takes 60 s and more beside ctest -j 8 and a dozen busy loops);
# a hang inside a case is caught sooner by the case's own limit (TimeLimit.h).
function(plinth_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The headless drivers and sanitizer settings are built into the program.
  add_executable(${name} ${ARG_SOURCES} "${PLINTH_SOURCE_ROOT}/tests/support/TestEnvironment.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} plinth_test_support GTest::gtest GTest::gtest_main)
  plinth_apply_flags(${name})
  plinth_use_cg_compiler_in_build(${name})
  if(PLINTH_SANITIZE_THREAD)
    target_compile_definitions(${name} PRIVATE
      PLINTH_TSAN_SUPPRESSIONS="${PLINTH_SOURCE_ROOT}/tests/support/tsan_suppressions.txt")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # Listing the cases starts the program, which on a loaded machine takes
    # longer than CTest's 5 s default.
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      # By program, so that a preset can run some programs' tests only.
      LABELS ${name})
endfunction()

# plinth_benchmark(name SOURCES ... DEPS ...)
function(plinth_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  plinth_apply_flags(${name})
  plinth_use_cg_compiler_in_build(${name})
  set_property(GLOBAL APPEND PROPERTY PLINTH_BENCHMARK_TARGETS ${name})
endfunction()

# plinth_test_library(name SOURCES ... DEPS ...)
# Test support that several test programs share, built once; its folder is on
# the include path of every program that links it.
function(plinth_test_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  plinth_apply_flags(${name})
endfunction()
