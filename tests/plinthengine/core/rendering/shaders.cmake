plinth_test(plinth_rendering_shaders_tests
  SOURCES
    PlinthCgGLTest.cpp
    PlinthCompileWaitPolicyTest.cpp
    PlinthShaderClassesGLTest.cpp
    PlinthShaderPassStateGLTest.cpp
  DEPS plinth_rendering plinth_cgkit plinth_namedsemantic plinth_test_gl plinth_test_support
  # The refused programs' cases run into the compile limits one after another.
  TIMEOUT 600)

# The game's waiting on compiles that stall, crawl or queue up, with the
# sample's own programs: each case runs compiles of seconds, some of them
# in processes stopped or slowed on purpose.
plinth_test(plinth_rendering_compile_wait_tests
  SOURCES PlinthCgGLCompileWaitTest.cpp
  DEPS plinth_rendering plinth_cgkit plinth_namedsemantic plinth_test_gl plinth_test_support
  TIMEOUT 600)
target_compile_definitions(plinth_rendering_compile_wait_tests PRIVATE
  PLINTH_SAMPLE_EFFECTS="${CMAKE_SOURCE_DIR}/content/effects")

# The game's compiles, with the sample's own programs and a costly one,
# while a disturber stops, kills, starves, cycles and hangs the compile
# processes at moments drawn from a seed; PLINTH_DISTURBANCE_SEEDS adds seeds.
plinth_test(plinth_rendering_disturbance_tests
  SOURCES PlinthCgGLDisturbanceTest.cpp
  DEPS plinth_rendering plinth_cgkit plinth_namedsemantic plinth_test_gl plinth_test_support
  TIMEOUT 300)
target_compile_definitions(plinth_rendering_disturbance_tests PRIVATE
  PLINTH_SAMPLE_EFFECTS="${CMAKE_SOURCE_DIR}/content/effects")

# The sample's programs drawn while both compile lanes are held by stopped
# compile processes: each row starts and stops a process for every one a
# compile may have at once.
plinth_test(plinth_rendering_held_lanes_tests
  SOURCES PlinthCgGLHeldLanesTest.cpp
  DEPS plinth_rendering plinth_cgkit plinth_namedsemantic plinth_test_gl plinth_test_support
  TIMEOUT 600)
target_compile_definitions(plinth_rendering_held_lanes_tests PRIVATE
  PLINTH_SAMPLE_EFFECTS="${CMAKE_SOURCE_DIR}/content/effects")
