#!/bin/sh
# Runs test programs as the build and ctest do (listing their tests, then running some) with
# HOME pointing at an empty folder: nothing may appear in it.
# Usage: home_untouched.sh <program> <gtest filter> [<program> <gtest filter>...]
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
while [ $# -ge 2 ]; do
  program=$1 filter=$2
  shift 2
  for args in --gtest_list_tests "--gtest_filter=$filter"; do
    if ! env -u QV_TEST_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "$program" "$args" >/dev/null 2>&1; then
      echo "$program $args failed"
      status=1
    fi
  done
done
left=$(find "$home" -mindepth 1 | head -20)
if [ -n "$left" ]; then
  echo "written into the home the programs were given:"
  echo "$left"
  status=1
fi
exit $status
