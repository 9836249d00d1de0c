#!/bin/sh
# The catalog's thumbnails of a batch of camera-sized pictures: `rastra thumb` with
# -j 1 and with -j N (N = the number of cores) against vipsthumbnail over the same
# files with `xargs -P 1` and `xargs -P N`. Prints the medians of ROUNDS interleaved
# runs (default 7) and the ratios rastra / vipsthumbnail.
#
#   bench/thumb_batch.sh [RASTRA [WORK_DIR [ROUNDS]]]
#
# The 25 pictures (4000 x 3000, ImageMagick's plasma with seeds 1 to 25, JPEG
# quality 90) are made once into WORK_DIR/images. vipsthumbnail (Debian package
# libvips-tools) runs one file per process with VIPS_CONCURRENCY=1, so each process
# has one thread, as `rastra thumb` has per job; it shrinks JPEGs while decoding
# them (DCT scaling), which Rastra's decoder does not. When `rastra thumb` has no
# -j option, its -j N figure is `xargs -P N` over one file per process instead.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rastra=${1:-$here/../build/native-release/bin/rastra}
work=${2:-$here/../build/thumb_batch}
rounds=${3:-7}
cores=$(nproc)
count=25

command -v convert >/dev/null 2>&1 || { echo "thumb_batch: ImageMagick's convert is missing" >&2; exit 1; }
[ -x "$rastra" ] || { echo "thumb_batch: no rastra program at $rastra (make native-release)" >&2; exit 1; }
mkdir -p "$work/images"
images=$(cd "$work/images" && pwd)

# The pictures, made in parallel; a picture already there is kept.
seq 1 "$count" | xargs -P "$cores" -I{} sh -c \
  '[ -s "$1/photo{}.jpg" ] || convert -seed {} -size 4000x3000 plasma:fractal -quality 90 "$1/photo{}.jpg"' \
  sh "$images"
files=$(ls "$images"/photo*.jpg)

seconds() { date +%s.%N; }

# rastra thumb over every file with J jobs, into $work/out-rastra.
with_j=yes
out=$work/out-rastra
mkdir -p "$out"
"$rastra" thumb -j 1 -o "$out" "$images/photo1.jpg" >/dev/null 2>&1 || with_j=no
run_rastra() {
  rm -rf "$out" && mkdir -p "$out"
  if [ "$with_j" = yes ]; then
    # shellcheck disable=SC2086
    "$rastra" thumb -j "$1" -o "$out" $files >/dev/null
  elif [ "$1" = 1 ]; then
    # shellcheck disable=SC2086
    "$rastra" thumb -o "$out" $files >/dev/null
  else
    printf '%s\n' $files | xargs -P "$1" -n 1 "$rastra" thumb -o "$out" >/dev/null
  fi
}

vips=$(command -v vipsthumbnail || true)
vips_out=$work/out-vips
run_vips() {
  rm -rf "$vips_out" && mkdir -p "$vips_out"
  printf '%s\n' $files | VIPS_CONCURRENCY=1 xargs -P "$1" -n 1 "$vips" -s 96 -o "$vips_out/%s.jpg[Q=75]"
}

# Wall-clock seconds of one run of "$@".
timed() {
  start=$(seconds)
  "$@"
  end=$(seconds)
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

[ -n "$vips" ] || echo "thumb_batch: vipsthumbnail is missing (apt-get install libvips-tools): rastra alone" >&2
echo "thumb_batch: $count pictures of 4000 x 3000, $rounds rounds, $cores cores;" \
  "rastra thumb $([ "$with_j" = yes ] && echo "-j N" || echo "without -j: xargs -P N for N > 1")"
results=$work/times.txt
: >"$results"
i=0
while [ "$i" -lt "$rounds" ]; do
  for j in 1 "$cores"; do
    r=$(timed run_rastra "$j")
    v=""
    [ -n "$vips" ] && v=$(timed run_vips "$j")
    echo "$j $r ${v:-0}" >>"$results"
  done
  i=$((i + 1))
done

printf '%-6s %12s %18s %8s %16s\n' jobs "rastra s" "vipsthumbnail s" ratio "per picture ms"
for j in 1 "$cores"; do
  r=$(awk -v j="$j" '$1 == j { print $2 }' "$results" | median)
  v=$(awk -v j="$j" '$1 == j { print $3 }' "$results" | median)
  ratio=$(awk -v j="$j" '$1 == j && $3 > 0 { print $2 / $3 }' "$results" | median)
  [ -n "$ratio" ] && ratio=$(printf '%.3f' "$ratio") || ratio=-
  printf '%-6s %12.3f %18.3f %8s %16.1f\n' "$j" "$r" "$v" "$ratio" "$(echo "$r $count" | awk '{ print 1000 * $1 / $2 }')"
done
r1=$(awk '$1 == 1 { print $2 }' "$results" | median)
rn=$(awk -v j="$cores" '$1 == j { print $2 }' "$results" | median)
echo "$r1 $rn $cores" | awk '{ printf "rastra speed-up with %d jobs: %.2f x\n", $3, $1 / $2 }'
