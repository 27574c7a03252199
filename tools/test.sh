#!/usr/bin/env bash
# Installs what is missing, builds every deliverable, test and benchmark, and runs the whole
# test suite (benchmarks only as a short smoke run).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$QV_ROOT/tools/setup-debian.sh"

build="$QV_ROOT/build-test"
qv_configure "$build" -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$QV_JOBS"

# Tests that open windows or GL contexts need a display; tests that write settings get a
# home of their own.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
export HOME=$test_home XDG_CONFIG_HOME=$test_home/.config
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure -j "$QV_JOBS" --timeout 600

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan="$QV_ROOT/build-asan"
qv_configure "$asan" -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
# Sanitized JUCE units need a lot of memory each: fewer at once.
cmake --build "$asan" -j "$(( QV_JOBS < 10 ? QV_JOBS : 10 ))"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=suppressions="$QV_ROOT/tools/lsan.supp" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$asan" --output-on-failure -j "$QV_JOBS" --timeout 900 -LE "bench|gui"

# Fuzzers over every parser of outside data (clang, AddressSanitizer and UBSan), each for
# a short, bounded time.
if grep -q '^qv_add_fuzzer' "$QV_ROOT/fuzz/CMakeLists.txt"; then
  fuzz="$QV_ROOT/build-fuzz"
  CC=clang-19 CXX=clang++-19 qv_configure "$fuzz" -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  cmake --build "$fuzz" --target qv_fuzzers -j "$QV_JOBS"
  QV_FUZZ_SECONDS=${QV_FUZZ_SECONDS:-20} ctest --test-dir "$fuzz" -L fuzz --output-on-failure -j "$QV_JOBS"
fi
