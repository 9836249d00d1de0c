#!/bin/sh
# Runs a Windows executable under Wine in the given prefix: wine-run.sh PREFIX EXE ARGS...
#
# The prefix is created once, under a lock, so tests started in parallel do not race
# to build it; Wine's Mono and Gecko installers are turned off, as no test needs them.
#
# Every Wine process of a prefix shares one wineserver, and the desktop window that
# top-level windows belong to is made for the display of the first process that
# needs it. So all tests of a prefix get the same X server: without a DISPLAY, the
# first test starts a private Xvfb for the prefix and the others join it. Stop it
# with `wine-run.sh PREFIX --stop` (make test does) once the tests are done.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"

if [ "${1:-}" = "--stop" ]; then
  wineserver -k 2>/dev/null || true
  if [ -f "$prefix.xvfb.pid" ]; then kill "$(cat "$prefix.xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$prefix.xvfb.pid" "$prefix.display"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  (
    flock 8
    if [ ! -f "$prefix.xvfb.pid" ] || ! kill -0 "$(cat "$prefix.xvfb.pid")" 2>/dev/null; then
      # -displayfd picks a free display and writes its number once the server is ready.
      rm -f "$prefix.display"
      # The server must not inherit the lock (fd 8), or it would hold it for its lifetime.
      Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$prefix.display" 8>&- >/dev/null 2>&1 &
      echo $! >"$prefix.xvfb.pid"
      tries=0
      while [ ! -s "$prefix.display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    fi
  ) 8>"$prefix.xlock"
  if [ -s "$prefix.display" ]; then export DISPLAY=":$(head -n 1 "$prefix.display")"; fi
fi

if [ ! -f "$prefix/.ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
