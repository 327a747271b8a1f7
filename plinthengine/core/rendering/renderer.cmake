# The renderer area: render rings, the render thread and its playback, the
# render interface base and the loader of asset files' GL platform data.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthPreprocessRingBuffer.cpp
  PlinthRenderInterfaceBase.cpp
  PlinthRenderRingBuffer.cpp
  PlinthRenderThread.cpp
  platform/GL/PlinthPlatformLoaderGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_objectmodel plinth_serialization)
