plinth_test(plinth_rendering_renderer_tests
  SOURCES
    PlinthPlatformLoaderGLTest.cpp
    PlinthRenderRingBufferTest.cpp
    PlinthRenderThreadTest.cpp
  DEPS plinth_rendering plinth_serialization_loader_test_classes plinth_test_gl plinth_test_support)

# Asset files' GL platform data after the engine's start-up, which fills the
# loader's table from the geometry and rendering modules and installs it.
plinth_test(plinth_rendering_loader_wiring_tests
  SOURCES PlinthPlatformLoaderWiringTest.cpp
  DEPS plinth_engine plinth_test_gl plinth_test_support plinth_test_assetfile)

# The renderer's recording side and render targets, played by the render
# thread on Mesa llvmpipe.
plinth_test(plinth_rendering_recording_tests
  SOURCES
    PlinthRendererTest.cpp
    PlinthRenderTargetTest.cpp
  DEPS plinth_rendering plinth_test_gl plinth_test_support)
