# Effects and effect variants, scene render passes, shaders and their stream
# definitions, context switches and node contexts, lights and shadow casters,
# and the optional count of draws by shader.
list(APPEND PLINTH_RENDERING_SOURCES
  PlinthContextSwitch.cpp
  PlinthEffect.cpp
  PlinthLight.cpp
  PlinthMaterial.cpp
  PlinthSceneRenderPassType.cpp
  PlinthShader.cpp
  PlinthShaderStreamDefinition.cpp
  PlinthShaderUsageStatistics.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_namedsemantic plinth_objectmodel plinth_camera
  plinth_scripting)
