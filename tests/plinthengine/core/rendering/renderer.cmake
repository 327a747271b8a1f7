plinth_test(plinth_rendering_renderer_tests
  SOURCES
    PlinthPlatformLoaderGLTest.cpp
    PlinthRenderRingBufferTest.cpp
    PlinthRenderThreadTest.cpp
    ../Serialization/LoaderTestClasses.cpp
  DEPS plinth_rendering plinth_test_gl plinth_test_support plinth_test_assetfile)
