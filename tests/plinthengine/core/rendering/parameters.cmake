# Parameter-buffer asset files as the tests and the loader fuzzer's seeds
# write them.
plinth_test_library(plinth_parameter_buffer_files
  SOURCES ParameterBufferFiles.cpp
  DEPS plinth_rendering plinth_test_assetfile)

plinth_test(plinth_rendering_parameters_tests
  SOURCES
    PlinthParameterBufferTest.cpp
    PlinthSceneWideParameterBufferTest.cpp
    PlinthParameterCaptureTest.cpp
  DEPS plinth_engine plinth_parameter_buffer_files plinth_test_support)
