# Texture formats, textures, sampler states and constant and structured
# buffers, with their GL parts and what recording code may ask of them.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthConstantBuffer.cpp
  PlinthResourceClasses.cpp
  PlinthSamplerState.cpp
  PlinthStructuredBuffer.cpp
  PlinthTexture2D.cpp
  PlinthTexture3D.cpp
  PlinthTextureCommonBase.cpp
  PlinthTextureCubeMap.cpp
  PlinthTextureFormat.cpp
  gl/PlinthBuffersGL.cpp
  gl/PlinthResourceAccessGL.cpp
  gl/PlinthSamplerStateGL.cpp
  gl/PlinthTexture2DGL.cpp
  gl/PlinthTexture3DGL.cpp
  gl/PlinthTextureBufferGL.cpp
  gl/PlinthTextureCubeMapGL.cpp
  gl/PlinthTextureFormatGL.cpp
  gl/PlinthTextureUtilsGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_namedsemantic plinth_objectmodel plinth_scripting)
