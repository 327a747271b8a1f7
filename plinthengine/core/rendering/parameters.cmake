# Shader parameter definitions and their layout, capture records, effect
# variants' parameter sets, parameter buffers and the scene-wide parameter
# buffer.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthEffectVariant.cpp
  PlinthEffectVariantRelayout.cpp
  PlinthParameterBuffer.cpp
  PlinthParameterCapture.cpp
  PlinthSceneWideParameterBuffer.cpp
  PlinthShaderParameterDefinition.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_objectmodel plinth_camera plinth_os)
