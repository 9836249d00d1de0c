#!/bin/sh
# The long hunt: every fuzz target of a fuzz build for SECONDS, all side by side,
# each growing a corpus of its own that is kept between runs (build/fuzz/corpus/
# <name>/, seeded from fuzz/corpus/<name>/). Afterwards each grown corpus is merged
# down (libFuzzer's -merge=1, the inputs that add coverage) into
# build/fuzz/merged/<name>/, ready to be copied over fuzz/corpus/<name>/ when the
# seeds should grow. Prints one line per target; exits non-zero when any target
# found a crash, a leak or a timeout (its log and input stay in build/fuzz/long/).
#   usage: fuzz/long.sh BUILD_DIR SECONDS [NAME...]   (NAME: bmp for bmp_fuzz; all without)
build=${1:-build/fuzz}
seconds=${2:-1800}
shift 2 2>/dev/null
only="$*"
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/long"
mkdir -p "$work"

status=0
pids=""
for target in $(find "$build/bin" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x | sort); do
  name=$(basename "$target" _fuzz)
  if [ -n "$only" ] && ! echo " $only " | grep -q " $name "; then continue; fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$work/$name"
  [ -d "$source_dir/corpus/$name" ] && cp -n "$source_dir/corpus/$name/"* "$corpus/" 2>/dev/null
  (
    if "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$work/$name/" "$corpus" >"$work/$name/log" 2>&1; then
      runs=$(grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1)
      rm -rf "$build/merged/$name" && mkdir -p "$build/merged/$name"
      "$target" -merge=1 -max_len=65536 "$build/merged/$name" "$corpus" >/dev/null 2>&1
      kept=$(ls "$build/merged/$name" | wc -l)
      echo "fuzz-long: $name: clean (${runs:-no summary}; $(ls "$corpus" | wc -l) inputs, $kept after merging)"
    else
      echo "fuzz-long: $name: FAILED, see $work/$name/log"
      exit 1
    fi
  ) &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid" || status=1; done
exit $status
