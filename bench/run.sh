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
RASTRA_LARGE_BLOCKS=fresh "$native/bin/thumbnail_bench" --benchmark_filter=BM_WholeRequest

timer=${win32:+$win32/bin/dll_decode_timer.exe}
if [ -n "$timer" ] && [ -f "$timer" ] && command -v wine >/dev/null 2>&1; then
  echo
  echo "== the 32-bit DLL under Wine against the native build (bench/win32)"
  sh "$here/wine_ratio.sh" "$native" "$(cd "$win32" && pwd)" "$out" || echo "wine comparison failed" >&2
else
  echo "(no win32 build with bench/win32's timer: the DLL-under-Wine figures are left out)"
fi

echo
sh "$here/summary.sh" "$RASTRA_BENCH_TABLE"
