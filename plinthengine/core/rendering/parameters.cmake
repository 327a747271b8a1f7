# Shader parameter definitions and their layout, capture records, effect
# variants' parameter sets and parameter buffers.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthEffectVariant.cpp
  PlinthParameterBuffer.cpp
  PlinthShaderParameterDefinition.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_objectmodel)
