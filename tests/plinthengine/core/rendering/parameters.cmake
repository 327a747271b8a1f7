plinth_test(plinth_rendering_parameters_tests
  SOURCES
    PlinthParameterBufferTest.cpp
    ParameterBufferFiles.cpp
    PlinthSceneWideParameterBufferTest.cpp
    PlinthParameterCaptureTest.cpp
  DEPS plinth_engine plinth_test_support plinth_test_assetfile)
