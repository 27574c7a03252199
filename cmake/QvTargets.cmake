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
  target_link_libraries(${name} PRIVATE qv_options qv_warnings qv_testkit qv_test_home ${A_LIBS} GTest::gmock)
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
  target_link_libraries(${name} PRIVATE qv_test_home)
  # Header-only fixtures shared with the tests (no test framework in them).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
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

# qv_folder_library(<folder> [JUCE] [DEPS ...]): the library of one src/ folder, made of
# every .cpp in it.
function(qv_folder_library folder)
  cmake_parse_arguments(A "JUCE" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Nothing built here yet: an interface target keeps the links of others valid.
    add_library(qv_${folder} INTERFACE)
    target_include_directories(qv_${folder} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qv_${folder} INTERFACE qv_options ${A_DEPS})
    return()
  endif()
  set(juce_flag)
  if(A_JUCE)
    set(juce_flag JUCE)
  endif()
  qv_add_library(qv_${folder} ${juce_flag} SOURCES ${sources} DEPS ${A_DEPS})
endfunction()

# qv_folder_tests(<folder> [JUCE] [LIBS ...]): one test program of every .cpp in a tests/ folder.
# qv_folder_bench(<folder> [JUCE] [LIBS ...]): the same for a bench/ folder.
function(qv_folder_tests folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    qv_add_test(${folder}_tests SOURCES ${sources} ${ARGN})
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

function(qv_folder_bench folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    qv_add_bench(${folder}_bench SOURCES ${sources} ${ARGN})
  endif()
endfunction()

# qv_add_fuzzer(<name> [JUCE] LIBS ...): a libFuzzer program from fuzz/<name>_fuzz.cpp with its
# seed corpus in tests/data/fuzz/<name>/; the test command runs it for a short, bounded time.
function(qv_add_fuzzer name)
  cmake_parse_arguments(A "JUCE" "" "LIBS" ${ARGN})
  if(NOT QV_FUZZ)
    return()
  endif()
  add_executable(${name}_fuzz ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  if(NOT TARGET qv_fuzzers)
    add_custom_target(qv_fuzzers)
  endif()
  add_dependencies(qv_fuzzers ${name}_fuzz)
  target_link_libraries(${name}_fuzz PRIVATE qv_options qv_test_home ${A_LIBS})
  if(A_JUCE)
    target_link_libraries(${name}_fuzz PRIVATE qv_juce)
  endif()
  target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "mkdir -p '${corpus}' '${PROJECT_SOURCE_DIR}/tests/data/fuzz/${name}' && exec '$<TARGET_FILE:${name}_fuzz>' -max_total_time=\${QV_FUZZ_SECONDS:-20} -timeout=10 -rss_limit_mb=2048 -max_len=65536 '${corpus}' '${PROJECT_SOURCE_DIR}/tests/data/fuzz/${name}'")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()
