#!/bin/sh
# Configures and builds one preset with its output in build/<preset>.log; prints
# one line when it worked, and the errors with the end of the log when it did not.
#   quiet-build.sh PRESET JOBS
preset=$1 jobs=$2
log="build/$preset.log"
mkdir -p build
if { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
  echo "built $preset (log: $log)"
  exit 0
fi
echo "building $preset failed (log: $log):"
grep -E -B2 -A12 'error|FAILED|CMake Error' "$log" | head -n 200
tail -n 15 "$log"
exit 1
