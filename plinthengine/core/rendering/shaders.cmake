# Cg programs and bindings, shader passes and their fixed-function state,
# vertex streams and the draws that read them.
list(APPEND PLINTH_RENDERING_SOURCES
  gl/PlinthCgGL.cpp
  gl/PlinthCompileWaitPolicy.cpp
  gl/PlinthDrawGL.cpp
  gl/PlinthShaderClassesGL.cpp
  gl/PlinthShaderPassGL.cpp
  gl/PlinthShaderPassStateGL.cpp
  gl/PlinthShaderProgramGL.cpp
  gl/PlinthVertexStreamsGL.cpp)
list(APPEND PLINTH_RENDERING_DEPS plinth_cgkit plinth_objectmodel plinth_scripting)
