# The three deliverables share one processor; the plug-in's shared code is the JUCE build
# that they link.
juce_add_plugin(QuorvelaAmp
  PRODUCT_NAME "Quorvela Amp"
  COMPANY_NAME "Brannoch"
  BUNDLE_ID "com.brannoch.quorvelaamp"
  PLUGIN_MANUFACTURER_CODE Brnh
  PLUGIN_CODE Qvla
  FORMATS Standalone VST3
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT FALSE
  NEEDS_CURL TRUE
  NEEDS_WEB_BROWSER FALSE
  VST3_CATEGORIES Fx Distortion
  COPY_PLUGIN_AFTER_BUILD FALSE)

target_link_libraries(QuorvelaAmp
  PRIVATE qv_processor ${QV_JUCE_MODULE_TARGETS}
  PUBLIC juce::juce_recommended_config_flags qv_options)
target_compile_definitions(QuorvelaAmp PUBLIC ${QV_JUCE_DEFINITIONS} JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE=0)
# Our libraries call into the JUCE modules compiled in the shared code, so the wrappers see that
# archive once more after them.
target_link_libraries(QuorvelaAmp INTERFACE "$<TARGET_FILE:QuorvelaAmp>")

set(QV_VST3_BUNDLE "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>/VST3/Quorvela Amp.vst3" CACHE INTERNAL "")
set(QV_STANDALONE_PROGRAM "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>/Standalone/Quorvela Amp" CACHE INTERNAL "")

# The CLAP plug-in: our own entry layer (qv_clapwrap, taken whole) around the same shared code.
# Only `clap_entry` is exported.
add_library(QuorvelaAmp_CLAP MODULE $<TARGET_OBJECTS:qv_clapwrap>)
target_link_libraries(QuorvelaAmp_CLAP PRIVATE QuorvelaAmp)
target_link_options(QuorvelaAmp_CLAP PRIVATE "-Wl,--no-undefined")
set_target_properties(QuorvelaAmp_CLAP PROPERTIES
  PREFIX "" SUFFIX ".clap" OUTPUT_NAME "Quorvela Amp"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>/CLAP"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(QuorvelaAmp_All QuorvelaAmp_CLAP)
set(QV_CLAP_PLUGIN "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>/CLAP/Quorvela Amp.clap" CACHE INTERNAL "")
