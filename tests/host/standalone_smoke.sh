#!/usr/bin/env bash
# Starts the standalone program with no audio device, lets it run, then asks it to quit as a
# desktop session would (SIGINT); it must still be running at that point and exit cleanly.
set -u
program=$1
seconds=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  echo "no display: skipped"
  exit 77
fi
source "$(cd "$(dirname "$0")/../support" && pwd)/keep-gl-driver.sh"
qv_keep_gl_driver "$program"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A JACK server name of the test's own, so that a server the user runs is never joined.
export JACK_DEFAULT_SERVER="qvsmoke$$"
start=$(date +%s)
HOME=$home XDG_CONFIG_HOME=$home/.config timeout --preserve-status -s INT -k 20 "$seconds" env ${qv_gl_preload:+"LD_PRELOAD=$qv_gl_preload"} "$program"
rc=$?
elapsed=$(( $(date +%s) - start ))
echo "exit code $rc after ${elapsed}s"
[ "$rc" -eq 0 ] || exit 1
[ "$elapsed" -ge "$seconds" ] || { echo "quit before it was asked to"; exit 1; }
