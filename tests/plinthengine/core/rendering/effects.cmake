plinth_test(plinth_rendering_effects_tests
  SOURCES
    PlinthContextSwitchTest.cpp
    PlinthEffectVariantTest.cpp
    PlinthEffectLoadingTest.cpp
  DEPS plinth_engine plinth_test_support plinth_test_assetfile)

# An effect read from an asset file draws through the renderer on llvmpipe.
plinth_test(plinth_rendering_effect_file_draw_tests
  SOURCES PlinthEffectFileDrawGLTest.cpp
  DEPS plinth_engine plinth_test_gl plinth_test_support plinth_assetfile_effects)
