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

# The standalone program is our own application object around our holder (src/standalone), which
# puts the input picker between the device and the processor.
target_compile_definitions(QuorvelaAmp_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(QuorvelaAmp_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/src/StandaloneEntry.cpp")
target_link_libraries(QuorvelaAmp_Standalone PRIVATE qv_standalone "$<TARGET_FILE:QuorvelaAmp>")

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

# The editor side fills the processor's editor hook in every deliverable.
foreach(deliverable QuorvelaAmp_Standalone QuorvelaAmp_VST3 QuorvelaAmp_CLAP)
  target_sources(${deliverable} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DeliverableEditor.cpp)
  # Our libraries in their order, then the JUCE build they call into once more.
  target_link_libraries(${deliverable} PRIVATE qv_editor qv_scene qv_console qv_standalone qv_processor qv_appkit qv_face qv_rigplayer qv_cabir
    qv_modelfiles qv_neural qv_dsp "$<TARGET_FILE:QuorvelaAmp>")
endforeach()
set(QV_CLAP_PLUGIN "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>/CLAP/Quorvela Amp.clap" CACHE INTERNAL "")

# Factory content: the committed data (captures, rig packs, sets list) plus the cabinet IR files,
# rendered at build time by our own synthesiser. The program looks for it in a "Factory" folder
# beside its own file (the standalone program, the CLAP file), in the VST3 bundle's
# Contents/Resources, then in the share folder of the prefix it is installed in.
set(QV_FACTORY_SOURCE "${PROJECT_SOURCE_DIR}/data/factory")
set(QV_FACTORY_FOLDER "${CMAKE_BINARY_DIR}/factory/Factory" CACHE INTERNAL "")
add_executable(qv_factory_irs "${PROJECT_SOURCE_DIR}/tools/factory-irs/RenderFactoryIrs.cpp")
# JUCE comes from the plug-in's shared code, so a build of the program alone compiles JUCE once.
target_link_libraries(qv_factory_irs PRIVATE qv_options qv_warnings qv_cabir QuorvelaAmp)
file(GLOB_RECURSE qv_factory_files CONFIGURE_DEPENDS "${QV_FACTORY_SOURCE}/*")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/factory/factory.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QV_FACTORY_FOLDER}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${QV_FACTORY_SOURCE}" "${QV_FACTORY_FOLDER}"
  # The build keeps to a home of its own: nothing it runs writes the user's folders.
  COMMAND ${CMAKE_COMMAND} -E env "HOME=${CMAKE_BINARY_DIR}/home" "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/home/.config"
    $<TARGET_FILE:qv_factory_irs> "${QV_FACTORY_FOLDER}"
  COMMAND ${CMAKE_COMMAND} -E touch "${CMAKE_BINARY_DIR}/factory/factory.stamp"
  DEPENDS qv_factory_irs ${qv_factory_files}
  COMMENT "Factory content with rendered cabinet IRs"
  VERBATIM)
add_custom_target(QuorvelaAmp_Factory ALL DEPENDS "${CMAKE_BINARY_DIR}/factory/factory.stamp")

set(qv_artefacts "${CMAKE_BINARY_DIR}/src/QuorvelaAmp_artefacts/$<CONFIG>")
foreach(place Standalone "VST3/Quorvela Amp.vst3/Contents/Resources" CLAP)
  string(MAKE_C_IDENTIFIER "${place}" tag)
  set(stamp "${CMAKE_BINARY_DIR}/factory/${tag}.stamp")
  # Earlier builds kept the bundle's copy beside its library.
  set(old_copy "${qv_artefacts}/${place}/Factory")
  if(place MATCHES "VST3")
    set(old_copy "${qv_artefacts}/VST3/Quorvela Amp.vst3/Contents/x86_64-linux/Factory")
  endif()
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${old_copy}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${qv_artefacts}/${place}/Factory"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QV_FACTORY_FOLDER}" "${qv_artefacts}/${place}/Factory"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS "${CMAKE_BINARY_DIR}/factory/factory.stamp"
    VERBATIM)
  add_custom_target(QuorvelaAmp_Factory_${tag} ALL DEPENDS "${stamp}")
  add_dependencies(QuorvelaAmp_Factory_${tag} QuorvelaAmp_Factory)
endforeach()
add_dependencies(QuorvelaAmp_Standalone QuorvelaAmp_Factory_Standalone)
add_dependencies(QuorvelaAmp_VST3 QuorvelaAmp_Factory_VST3_Quorvela_Amp_vst3_Contents_Resources)
add_dependencies(QuorvelaAmp_CLAP QuorvelaAmp_Factory_CLAP)

# Install: the deliverables that were built (the run command builds only the standalone
# program), each VST3 bundle whole with its resources, and the factory folder where the
# installed program and CLAP file look. The paths are relative to the prefix, so an install
# can be made with any --prefix and moved afterwards.
include(GNUInstallDirs)
install(TARGETS QuorvelaAmp_Standalone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
# Beside the installed program: the command `quorvela-amp`, its desktop entry and icon.
install(CODE "
  set(QV_INSTALL_PROGRAM \"${QV_STANDALONE_PROGRAM}\")
  set(QV_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QV_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(QV_INSTALL_STAGE \"${CMAKE_BINARY_DIR}/desktop-entry\")
  set(QV_INSTALL_DESKTOP \"${PROJECT_SOURCE_DIR}/data/linux/quorvela-amp.desktop.in\")
  set(QV_INSTALL_ICON \"${QV_FACTORY_SOURCE}/Faces/QuorvelaAmp/mark.svg\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake")
install(CODE "
  set(bundle \"${QV_VST3_BUNDLE}\")
  if(EXISTS \"\${bundle}/Contents/x86_64-linux/Quorvela Amp.so\")
    file(INSTALL \"\${bundle}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/vst3\" USE_SOURCE_PERMISSIONS)
  else()
    message(STATUS \"Not built, not installed: the VST3 plug-in (build the QuorvelaAmp_All target)\")
  endif()
  set(clap \"$<TARGET_FILE:QuorvelaAmp_CLAP>\")
  if(EXISTS \"\${clap}\")
    file(INSTALL \"\${clap}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/clap\" USE_SOURCE_PERMISSIONS)
  else()
    message(STATUS \"Not built, not installed: the CLAP plug-in (build the QuorvelaAmp_All target)\")
  endif()")
install(DIRECTORY "${QV_FACTORY_FOLDER}" DESTINATION "${CMAKE_INSTALL_DATADIR}/Brannoch/Amps/Quorvela Amp")
