# The renderer area: render rings, the render thread and its playback, the
# render interface base and the loader of asset files' GL platform data.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthPreprocessRingBuffer.cpp
  PlinthRenderInterfaceBase.cpp
  PlinthRenderRingBuffer.cpp
  PlinthRenderThread.cpp
  gl/PlinthPlatformLoaderGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_objectmodel plinth_serialization)

# The renderer's recording side, render targets and the render interface's
# back buffer, frame buffers, MSAA and blits.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthRenderer.cpp
  PlinthRenderTarget.cpp
  gl/PlinthRenderInterfaceTargetsGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_camera)
