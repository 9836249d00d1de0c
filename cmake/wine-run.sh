#!/bin/sh
# Runs a Windows executable under Wine in the given prefix: wine-run.sh PREFIX EXE ARGS...
# The prefix is created once, under a lock, so tests started in parallel do not race
# to build it; Wine's Mono and Gecko installers are turned off, as no test needs them.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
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
