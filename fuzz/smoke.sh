#!/bin/sh
# Runs every fuzz target of a fuzz build for a short time, side by side, each from a
# scratch copy of its seed corpus (fuzz/corpus/<name>/ for <name>_fuzz), so the
# committed corpora never change. Prints one line per target; exits non-zero when
# any target found a crash, a leak or a timeout (its log and crash file stay in
# <build>/smoke/).
#   usage: fuzz/smoke.sh BUILD_DIR SECONDS JOBS
build=${1:-build/fuzz}
seconds=${2:-20}
jobs=${3:-2}
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/smoke"
rm -rf "$work"
mkdir -p "$work"

targets=$(find "$build/bin" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "fuzz-smoke: no fuzz targets in $build/bin" >&2
  exit 1
fi

run_one() {
  target=$1
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name/corpus"
  if [ -d "$source_dir/corpus/$name" ]; then cp "$source_dir/corpus/$name/"* "$work/$name/corpus/" 2>/dev/null; fi
  if "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$name/" "$work/$name/corpus" >"$work/$name/log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1)
    echo "fuzz-smoke: $name: clean (${runs:-no summary})"
  else
    echo "fuzz-smoke: $name: FAILED, see $work/$name/log"
    tail -n 30 "$work/$name/log" | sed 's/^/  /'
    return 1
  fi
}

status=0
running=0
pids=""
for target in $targets; do
  run_one "$target" > "$work/$(basename "$target").result" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    for pid in $pids; do wait "$pid" || status=1; done
    pids=""
    running=0
  fi
done
for pid in $pids; do wait "$pid" || status=1; done
cat "$work"/*.result
count=$(echo "$targets" | wc -l)
failed=$(grep -c FAILED "$work"/*.result | awk -F: '{s += $2} END {print s}')
echo "fuzz-smoke: $((count - failed)) of $count targets clean for ${seconds} s each"
exit $status
