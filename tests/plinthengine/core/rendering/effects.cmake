plinth_test(plinth_rendering_effects_tests
  SOURCES
    PlinthContextSwitchTest.cpp
    PlinthEffectVariantTest.cpp
    PlinthEffectLoadingTest.cpp
  DEPS plinth_engine plinth_test_support plinth_test_assetfile)
