#!/usr/bin/env bash
# Starts the standalone program under a display with no audio device, with ALSA's null device
# and with a JACK dummy server of eight inputs; each run shows its window with the editor, then
# quits on a window close or on SIGTERM and must leave its settings saved.
set -u
program=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "no display: skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/keep-gl-driver.sh"
qv_keep_gl_driver "$program"
home=$(mktemp -d)
jackpid=""
atoms=""
cleanup() {
  [ -n "$jackpid" ] && kill "$jackpid" 2>/dev/null && wait "$jackpid" 2>/dev/null
  [ -n "$atoms" ] && kill "$atoms" 2>/dev/null && wait "$atoms" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config
# Every run, and the dummy server below, use a JACK server name of the test's own: whatever
# server the user runs is never joined, even by the runs that have no device configured.
export JACK_DEFAULT_SERVER="qvtest$$"
folder="$home/.config/Brannoch/Amps/Quorvela Amp"
settings="$folder/standalone.settings"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

seed() {  # seed <device type> <device name> [inputOf value]
  rm -rf "$folder"; mkdir -p "$folder"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    if [ -n "$1" ]; then
      echo "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"$1\" audioOutputDeviceName=\"$2\" audioInputDeviceName=\"$2\" inputChannels=\"11111111\" outputChannels=\"11\"/></VALUE>"
    fi
    [ -n "${3:-}" ] && echo "  <VALUE name=\"inputOf $2\" val=\"$3\"/>"
    echo '  <VALUE name="shouldMuteInput" val="0"/>'
    echo '</PROPERTIES>'
  } > "$settings"
}

window_id() { xwininfo -root -tree 2>/dev/null | grep -m1 '"Brannoch Quorvela Amp"' | awk '{print $1}'; }

# run <name> <close|term>: starts the program, waits for its window, then asks it to quit.
run() {
  local name=$1 how=$2
  env ${qv_gl_preload:+"LD_PRELOAD=$qv_gl_preload"} "$program" > "$home/$name.log" 2>&1 &
  local pid=$! id=""
  for _ in $(seq 1 400); do
    id=$(window_id); [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "$name: no window"
  sleep 2
  kill -0 $pid 2>/dev/null || fail "$name: ended by itself"
  # The window holds the editor: at least the dashboard's size, and its art on screen.
  if [ -n "$id" ]; then
    read -r width height colours < <(python3 "$here/window_colours.py" "$id" || echo 0 0 0)
    [ "${width:-0}" -ge 1024 ] && [ "${height:-0}" -ge 576 ] || fail "$name: window of ${width}x${height}, smaller than the editor"
    [ "${colours:-0}" -ge 16 ] || fail "$name: the window shows ${colours} colours, not the editor"
  fi
  if [ "$how" = close ] && [ -n "$id" ]; then
    # The close request a window manager sends for the title bar's close button.
    python3 "$here/close_window.py" "$id" || fail "$name: could not ask the window to close"
  else
    kill -TERM $pid
  fi
  local rc=0
  for _ in $(seq 1 400); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then fail "$name: still running after the quit request"; kill -9 $pid; fi
  wait $pid; rc=$?
  [ $rc -eq 0 ] || fail "$name: exit code $rc"
  grep -q 'name="filterState"' "$settings" || fail "$name: processor state not saved"
  grep -q 'name="windowX"' "$settings" || fail "$name: window position not saved"
}

# With no window manager someone must make the close request's atoms before the program starts.
python3 "$here/close_window.py" --hold &
atoms=$!
sleep 0.5

# No audio device at all.
seed "" ""
run none close
grep -q 'inputOf' "$settings" && fail "none: an input selection without a device"

# No display: no window, the processor plays in a holder of its own and its state is saved.
# An unset DISPLAY makes the framework try ":0", which may be the user's own screen: name one
# that no server holds instead.
nodisplay=""
for n in $(seq 900 999); do [ -e "/tmp/.X11-unix/X$n" ] || { nodisplay=":$n"; break; }; done
seed "" ""
env DISPLAY="$nodisplay" ${qv_gl_preload:+"LD_PRELOAD=$qv_gl_preload"} "$program" > "$home/nodisplay.log" 2>&1 &
pid=$!
sleep 5
kill -0 $pid 2>/dev/null || fail "nodisplay: ended by itself"
kill -TERM $pid
wait $pid || fail "nodisplay: exit code $?"
grep -q 'name="filterState"' "$settings" || fail "nodisplay: processor state not saved"
grep -q 'name="windowX"' "$settings" && fail "nodisplay: a window position without a window"

# ALSA's null device (under a name of our own: the framework lists no device called "null").
cat > "$home/.asoundrc" <<'ALSA'
pcm.qvnull {
  type null
  hint { show on description "QV null" }
}
ALSA
seed ALSA "QV null"
run alsa term
grep -q 'name="inputOf QV null"' "$settings" || fail "alsa: the null device got no input selection"
rm -f "$home/.asoundrc"

# A JACK dummy server with eight capture ports; input 3 chosen before the start.
jackd --no-realtime -d dummy -C 8 -P 2 -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
jackpid=$!
jack_wait -w -t 10 > /dev/null 2>&1 || fail "jack: the dummy server did not start"
seed JACK system 3
run jack close
grep -q 'name="inputOf system" val="3"' "$settings" || fail "jack: input 3 is no longer the selection"
grep -q 'deviceType="JACK"' "$settings" || fail "jack: the device state is not JACK's"
grep -q 'name="inputOf system (STEREO)"' "$settings" && fail "jack: a known device got defaults"
run jack-again term
grep -q 'name="inputOf system" val="3"' "$settings" || fail "jack-again: input 3 is no longer the selection"

echo "$failures failed"
[ $failures -eq 0 ]
