plinth_test(plinth_rendering_textures_tests
  SOURCES
    PlinthGPUBufferTest.cpp
    PlinthResourceClassesTest.cpp
    PlinthSamplerStateGLTest.cpp
    PlinthTextureFormatTest.cpp
    PlinthTextureGLTest.cpp
  DEPS plinth_rendering plinth_test_gl)
