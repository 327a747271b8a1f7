# Cg programs and bindings, shader passes and their fixed-function state.
list(APPEND PLINTH_RENDERING_SOURCES
  gl/PlinthCgGL.cpp
  gl/PlinthShaderClassesGL.cpp
  gl/PlinthShaderPassGL.cpp
  gl/PlinthShaderPassStateGL.cpp
  gl/PlinthShaderProgramGL.cpp
  gl/PlinthVertexStreamsGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_cgkit plinth_objectmodel plinth_scripting)
