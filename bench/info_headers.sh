#!/bin/sh
# `rastra info` of inputs whose headers are small and whose files are not: time and
# peak memory of one run each, for one or more builds of the tool side by side
# (before and after a change, say):
#
#   bench/info_headers.sh WORK_DIR RASTRA [RASTRA...]
#
# The inputs are made once in WORK_DIR: a 160 x 100 JPEG followed by 1 GiB of
# zeros and an 18000 x 18000 24-bit BMP (both sparse: a header, then truncate),
# an icon of 8192 entries and one whose directory claims 65535 entries in 1150
# bytes (the two attack inputs in ../shared/attack, when given as ATTACK=dir).
# GNU time gives the figures (elapsed seconds, maximum resident KiB); the tools are
# numbered in the order given.
set -eu
work=$1
shift
attack=${ATTACK:-$(cd "$(dirname "$0")/../.." && pwd)/shared/attack}
mkdir -p "$work"
command -v cjpeg >/dev/null 2>&1 || { echo "info_headers: cjpeg is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "info_headers: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

if [ ! -s "$work/trailing.jpg" ]; then
  convert -seed 1 -size 160x100 plasma:fractal "$work/small.ppm"
  cjpeg -quality 85 "$work/small.ppm" > "$work/trailing.jpg"
  truncate -s +1G "$work/trailing.jpg"
fi
if [ ! -s "$work/sparse.bmp" ]; then
  # BM, file size, reserved, offset 54; 40-byte header: 18000 x 18000, 1 plane, 24 bits.
  printf 'BM\066\213\357\071\000\000\000\000\066\000\000\000(\000\000\000' > "$work/sparse.bmp"
  printf '\120\106\000\000\120\106\000\000\001\000\030\000\000\000\000\000' >> "$work/sparse.bmp"
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >> "$work/sparse.bmp"
  truncate -s $((54 + 54000 * 18000)) "$work/sparse.bmp"
fi
inputs="$work/trailing.jpg $work/sparse.bmp"
for f in ico_full_8192.ico ico_65535.ico; do
  [ -s "$attack/$f" ] && inputs="$inputs $attack/$f"
done

printf '%-20s' input
k=1
for rastra in "$@"; do printf '  %-28s' "tool $k"; k=$((k + 1)); done
printf '\n'
for input in $inputs; do
  printf '%-20s' "$(basename "$input")"
  for rastra in "$@"; do
    status=ok
    ASAN_OPTIONS=detect_leaks=0 /usr/bin/time -o "$work/time.txt" -f '%e s %M KiB' \
      "$rastra" info "$input" >/dev/null 2>&1 || status=failed
    figures=$(tail -n 1 "$work/time.txt")
    printf '  %-28s' "$figures $status"
  done
  printf '\n'
done
