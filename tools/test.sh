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

# Developer hooks: the release build holds none of the developer web export, still or tour; a build of their
# own runs its tests (only the program that has them is built there).
release_libs=("$build/src/console/libqv_console.a" "$build/src/editor/libqv_editor.a")
found=$( { strings "${release_libs[@]}"; nm -C "${release_libs[@]}"; } | grep -cE 'dunmere-web-face|places[.]json|exportForWeb|webExtras|KESTRINE_SNAPSHOT|KESTRINE_TOUR|developerFrame' || true)
if [ "$found" != 0 ]; then
  echo "the release libraries hold developer export code ($found matches)" >&2
  exit 1
fi
devhooks="$QV_ROOT/build-devhooks"
qv_configure "$devhooks" -DQV_DEVELOPER_HOOKS=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$devhooks" -j "$QV_JOBS" --target editor_tests
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$devhooks" --output-on-failure -j "$QV_JOBS" --timeout 600 -R '^(WebExportFixture|DeveloperRun)[.]'

# Sanitized builds need a lot of memory per compiler: fewer at once (QV_SANITIZER_JOBS).
san_jobs=${QV_SANITIZER_JOBS:-$(( QV_JOBS < 6 ? QV_JOBS : 6 ))}
# ctest lists a test program that a build left out as one "<program>_NOT_BUILT" test.
only_built='_NOT_BUILT$|^standalone[.]'
sanitizer_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=suppressions="$QV_ROOT/tools/lsan.supp"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$QV_ROOT/tools/tsan.supp"
  ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer || true)"
  RTSAN_OPTIONS=external_symbolizer_path="$(command -v llvm-symbolizer || true)")

# Real-time checks: the tests of every library and host with RealtimeSanitizer watching every
# scope they mark real-time. Only the test programs differ from the Release build above, so
# the rest comes from the compiler cache.
rtsan="$QV_ROOT/build-rtsan"
qv_configure "$rtsan" -DQV_RTSAN=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$rtsan" -j "$QV_JOBS" --target testkit_tests neural_tests dsp_tests modelfiles_tests cabir_tests rigplayer_tests processor_tests appkit_tests standalone_tests vst3_host_tests clap_tests editor_host_tests scene_tests
env "${sanitizer_env[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$rtsan" --output-on-failure -j "$QV_JOBS" --timeout 600 -LE "bench|gui" -E "$only_built"

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan="$QV_ROOT/build-asan"
qv_configure "$asan" -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$asan" -j "$san_jobs"
env "${sanitizer_env[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$asan" --output-on-failure -j "$QV_JOBS" --timeout 900 -LE "bench|gui"

# ThreadSanitizer: the processor, model loader, player, application kit, scene and editor tests (the
# scene's landscape frames must give the same checksums there too), and the editor in both plug-in
# hosts while audio plays and parameters move. The settings tests that run
# two processes check a lock between processes, which TSan cannot see, and under its slowdown
# their two-second lock give-up makes them fail at random: they run in the other builds, as does the
# home check, which runs host programs this build does not make, and the factory rigs' loudness
# sweep, one thread playing a hundred phrases through the amp (about 30 s in the Release build,
# beyond the time-out under this build's slowdown).
tsan="$QV_ROOT/build-tsan"
qv_configure "$tsan" -DCMAKE_BUILD_TYPE=Release -DQV_TSAN=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
tsan_targets=()
for t in processor_tests modelfiles_tests rigplayer_tests appkit_tests scene_tests editor_tests editor_host_tests; do
  if cmake --build "$tsan" --target help | grep -q "^$t:"; then tsan_targets+=("$t"); fi
done
cmake --build "$tsan" -j "$san_jobs" --target "${tsan_targets[@]}"
env "${sanitizer_env[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  ctest --test-dir "$tsan" --output-on-failure -j "$QV_JOBS" --timeout 900 -LE "bench|gui" -E "$only_built|^SettingsStore[.].*Process|^host[.]home_untouched$|^FactoryRig[.]MoreGainNeverPlaysQuieter$"

# Fuzzers over every parser of outside data (clang, AddressSanitizer and UBSan), each for
# a short, bounded time.
if grep -q '^qv_add_fuzzer' "$QV_ROOT/fuzz/CMakeLists.txt"; then
  fuzz="$QV_ROOT/build-fuzz"
  CC=clang-19 CXX=clang++-19 qv_configure "$fuzz" -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  cmake --build "$fuzz" --target qv_fuzzers -j "$san_jobs"
  env "${sanitizer_env[@]}" QV_FUZZ_SECONDS=${QV_FUZZ_SECONDS:-20} ctest --test-dir "$fuzz" -L fuzz --output-on-failure -j "$QV_JOBS"
fi
