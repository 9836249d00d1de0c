#!/bin/sh
# `make bench`: every benchmark program of the native release build, then the
# decoder and the thumbnail request again with large blocks taken from fresh pages
# (as Windows and Wine give them), the 32-bit DLL under Wine against the native
# build when the win32 build is there, and one table of the JPEG figures.
#
#   bench/run.sh NATIVE_BUILD_DIR [WIN32_BUILD_DIR]
set -u
native=$(cd "$1" && pwd)
win32=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$native/bench
mkdir -p "$out"
RASTRA_BENCH_TABLE=$out/table.tsv
export RASTRA_BENCH_TABLE
rm -f "$RASTRA_BENCH_TABLE"

for b in "$native"/bin/*_bench; do
  [ -x "$b" ] && { "$b" || echo "$(basename "$b") failed" >&2; }
done

echo
echo "== again with large blocks from fresh pages, released on free (RASTRA_LARGE_BLOCKS=fresh)"
RASTRA_LARGE_BLOCKS=fresh "$native/bin/jpeg_decode_bench" --benchmark_filter=BM_Decode
RASTRA_LARGE_BLOCKS=fresh "$native/bin/thumbnail_bench" --benchmark_filter='BM_WholeRequest|BM_Streamed'

timer=${win32:+$win32/bin/dll_decode_timer.exe}
if [ -n "$timer" ] && [ -f "$timer" ] && command -v wine >/dev/null 2>&1; then
  echo
  echo "== the 32-bit DLL under Wine against the native build (bench/win32)"
  sh "$here/wine_ratio.sh" "$native" "$(cd "$win32" && pwd)" "$out" || echo "wine comparison failed" >&2
else
  echo "(no win32 build with bench/win32's timer: the DLL-under-Wine figures are left out)"
fi

thumbs=${win32:+$win32/bin/dll_thumb_timer.exe}
if [ -n "$thumbs" ] && [ -f "$thumbs" ] && command -v wine >/dev/null 2>&1; then
  echo
  echo "== Tolva32's thumbnail, streamed against without the export: the DLLs under Wine, then native"
  streams=$out/streams
  mkdir -p "$streams"
  [ -f "$streams/baseline_420.jpg" ] || "$native/bin/jpeg_decode_bench" --write_streams="$streams"
  sh "$here/../cmake/wine-run.sh" "$(cd "$win32" && pwd)/wineprefix" "$thumbs" \
    "Z:$streams/baseline_420.jpg" "Z:$streams/progressive_standard.jpg" | tr -d '\r' | sed 's/^/wine   /'
  sh "$here/../cmake/wine-run.sh" "$(cd "$win32" && pwd)/wineprefix" --stop
  "$native/bin/dll_thumb_timer" "$streams/baseline_420.jpg" "$streams/progressive_standard.jpg" | sed 's/^/native /'
  RASTRA_LARGE_BLOCKS=fresh "$native/bin/dll_thumb_timer" "$streams/baseline_420.jpg" \
    "$streams/progressive_standard.jpg" | sed 's/^/fresh  /'
fi

echo
sh "$here/summary.sh" "$RASTRA_BENCH_TABLE"
