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
