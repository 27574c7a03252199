# JUCE is compiled once for the plug-in (its shared code) and once, as qv_juce, for every
# other executable (tests, benchmarks, hosts). Our libraries see only JUCE's headers and
# settings (qv_juce_headers), so no test executable compiles JUCE again.

set(QV_JUCE_MODULE_TARGETS
  juce::juce_audio_utils juce::juce_audio_processors juce::juce_audio_devices
  juce::juce_audio_formats juce::juce_dsp juce::juce_opengl juce::juce_gui_extra)

# Settings shared by both JUCE builds: they change class layouts, so they must agree.
set(QV_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
  JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_ALSA=1 JUCE_JACK=1 JUCE_STRICT_REFCOUNTEDPOINTER=1 JUCE_MODAL_LOOPS_PERMITTED=0)

add_library(qv_juce_modules INTERFACE)
target_link_libraries(qv_juce_modules INTERFACE ${QV_JUCE_MODULE_TARGETS})

add_library(qv_juce_headers INTERFACE)
target_include_directories(qv_juce_headers SYSTEM INTERFACE
  $<TARGET_PROPERTY:qv_juce_modules,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(qv_juce_headers INTERFACE
  $<TARGET_PROPERTY:qv_juce_modules,INTERFACE_COMPILE_DEFINITIONS>
  ${QV_JUCE_DEFINITIONS})

# The JUCE build for tests, benchmarks and hosts; it can also host VST3 plug-ins.
add_library(qv_juce STATIC)
target_link_libraries(qv_juce
  PRIVATE qv_juce_modules qv_options
  PUBLIC qv_juce_headers
  juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  juce::juce_recommended_config_flags)
target_compile_definitions(qv_juce PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_STANDALONE_APPLICATION=0)
set_target_properties(qv_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
