#!/usr/bin/env bash
# Runs a test command on a machine where a musician's JACK server already runs: a dummy server
# stands in for it, named the way the user's environment names the server it works with. The
# command must pass, the server must still run afterwards, and nothing the command started may
# have joined it.
# Usage: beside-jack-session.sh <command> [arguments...]
set -u
command -v jackd > /dev/null || { echo "no jackd: skipped"; exit 77; }
work=$(mktemp -d)
jackpid=""
watcher=""
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
  [ -n "$jackpid" ] && kill "$jackpid" 2>/dev/null && wait "$jackpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="qvsession$$"
jackd --no-realtime -d dummy -C 2 -P 2 -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackpid=$!
jack_wait -w -t 10 > /dev/null 2>&1 || { echo "FAIL: the session's server did not start"; exit 1; }
jack_lsp > "$work/ports.before" 2>/dev/null
# Every port the server ever shows while the command runs.
( while :; do jack_lsp 2>/dev/null; sleep 0.2; done ) > "$work/ports.seen" &
watcher=$!

"$@"
status=$?

kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; watcher=""
if ! kill -0 "$jackpid" 2>/dev/null; then
  echo "FAIL: the session's server is no longer running"
  status=1
fi
joined=$(sort -u "$work/ports.seen" | grep -vxF -f "$work/ports.before")
if [ -n "$joined" ]; then
  echo "FAIL: the session's server was joined:"
  echo "$joined"
  status=1
fi
exit $status
