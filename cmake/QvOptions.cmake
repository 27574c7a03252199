# Compiler settings shared by every target of the project.
add_library(qv_options INTERFACE)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  if(QV_BASELINE_X86_64)
    target_compile_options(qv_options INTERFACE -march=x86-64 -mtune=generic)
  else()
    target_compile_options(qv_options INTERFACE -march=x86-64-v3 -mtune=generic)
  endif()
endif()

target_compile_options(qv_options INTERFACE
  $<$<CONFIG:Release>:-O3>
  $<$<CONFIG:RelWithDebInfo>:-O2>)

if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qv_options INTERFACE QV_SANITIZED=1)
endif()
if(QV_FUZZ)
  # Coverage for the fuzzers in every library they link; the fuzzers link libFuzzer itself.
  target_compile_options(qv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qv_options INTERFACE QV_SANITIZED=1 QV_FUZZING=1)
endif()
if(QV_TSAN)
  target_compile_options(qv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=thread)
  target_compile_definitions(qv_options INTERFACE QV_SANITIZED=1 QV_TSAN=1)
endif()

# Warnings for our own code. JUCE headers trip some of these, so no -Werror.
add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# Real-time checks: the test programs link clang's RealtimeSanitizer runtime, whose
# interceptors stop the program at any allocation, lock or blocking system call made inside a
# scope the tests mark real-time (qvtest::RealtimeScope). Debian's clang-19 ships the runtime
# but not yet the -fsanitize=realtime driver flag; the code under test needs no
# instrumentation, so everything but the test programs compiles exactly as without it.
option(QV_RTSAN "Test programs check real-time scopes with RealtimeSanitizer" OFF)
if(QV_RTSAN)
  find_program(QV_CLANG_FOR_RTSAN NAMES clang-19 clang REQUIRED)
  execute_process(COMMAND ${QV_CLANG_FOR_RTSAN} -print-resource-dir OUTPUT_VARIABLE clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(QV_RTSAN_RUNTIME libclang_rt.rtsan-x86_64.a PATHS ${clang_resources}/lib/linux ${clang_resources}/lib/x86_64-pc-linux-gnu NO_DEFAULT_PATH REQUIRED)
  add_library(qv_rtsan INTERFACE)
  target_compile_definitions(qv_rtsan INTERFACE QV_RTSAN=1)
  target_link_options(qv_rtsan INTERFACE "LINKER:--whole-archive" ${QV_RTSAN_RUNTIME} "LINKER:--no-whole-archive")
  target_link_libraries(qv_rtsan INTERFACE pthread dl rt m)
endif()

# Developer hooks (settings read from the environment) exist only in developer builds.
if(QV_DEVELOPER_HOOKS)
  target_compile_definitions(qv_options INTERFACE QV_DEVELOPER_HOOKS=1)
endif()
