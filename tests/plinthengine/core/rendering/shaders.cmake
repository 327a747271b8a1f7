plinth_test(plinth_rendering_shaders_tests
  SOURCES
    PlinthCgGLTest.cpp
    PlinthShaderClassesGLTest.cpp
    PlinthShaderPassStateGLTest.cpp
  DEPS plinth_rendering plinth_cgkit plinth_namedsemantic plinth_test_gl plinth_test_support)
