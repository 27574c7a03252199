# qv_add_library(<name> [JUCE] SOURCES ... [DEPS ...])
#   One static library per source folder. Hidden visibility so that nothing of ours
#   is exported from the plug-in shared objects. JUCE: the library uses JUCE headers;
#   the JUCE code itself comes from the executable's one JUCE build (qv_juce or the plug-in).
function(qv_add_library name)
  cmake_parse_arguments(A "JUCE" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC qv_options ${A_DEPS} PRIVATE qv_warnings)
  if(A_JUCE)
    target_link_libraries(${name} PUBLIC qv_juce_headers)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# qv_add_test(<name> [JUCE] SOURCES ... [LIBS ...])
#   A GoogleTest executable under ctest. JUCE: links the shared JUCE build and a main
#   that initialises JUCE's message manager; otherwise the plain gtest main.
function(qv_add_test name)
  cmake_parse_arguments(A "JUCE" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options qv_warnings qv_testkit ${A_LIBS} GTest::gmock)
  if(A_JUCE)
    target_link_libraries(${name} PRIVATE qv_test_main_juce qv_juce)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE QV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${A_PROPERTIES})
endfunction()

# qv_add_bench(<name> SOURCES ... [LIBS ...] [JUCE])
#   A Google Benchmark executable; the test command smoke-runs it briefly.
function(qv_add_bench name)
  cmake_parse_arguments(A "JUCE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options qv_warnings ${A_LIBS} benchmark::benchmark_main)
  if(A_JUCE)
    target_link_libraries(${name} PRIVATE qv_juce)
  endif()
  if(QV_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
  endif()
endfunction()

# Adds every listed subfolder of the current folder that has a CMakeLists.txt.
macro(qv_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
