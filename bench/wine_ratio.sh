#!/bin/sh
# The 32-bit DLL's decode time under Wine as a ratio to the native build's, on the
# streams jpeg_decode_bench writes: dll_decode_timer's Windows and native builds are
# started in turn, ROUNDS times (default 21), the native one both with large blocks
# kept in the heap and from fresh pages; each start times every stream once after a
# warm-up. Appends the medians of the pair ratios to the table RASTRA_BENCH_TABLE.
#
#   bench/wine_ratio.sh NATIVE_BUILD_DIR WIN32_BUILD_DIR OUT_DIR [ROUNDS]
set -eu
native=$1 win32=$2 out=$3 rounds=${4:-21}
here=$(cd "$(dirname "$0")" && pwd)
streams=$out/streams
mkdir -p "$streams"
"$native/bin/jpeg_decode_bench" --write_streams="$streams"

wine_run() { sh "$here/../cmake/wine-run.sh" "$win32/wineprefix" "$@"; }
times=$out/wine_times.txt
: >"$times"
wine_run "$win32/bin/dll_decode_timer.exe" "Z:$streams" 1 >/dev/null  # makes the prefix
i=0
while [ "$i" -lt "$rounds" ]; do
  "$native/bin/dll_decode_timer" "$streams" 1 | sed "s/^/$i heap /" >>"$times"
  RASTRA_LARGE_BLOCKS=fresh "$native/bin/dll_decode_timer" "$streams" 1 | sed "s/^/$i fresh /" >>"$times"
  wine_run "$win32/bin/dll_decode_timer.exe" "Z:$streams" 1 | tr -d '\r' | sed "s/^/$i wine /" >>"$times"
  i=$((i + 1))
done
wine_run --stop

# Per figure and native mode: the medians of the Wine times, the native times and
# the pair ratios.
awk -v table="${RASTRA_BENCH_TABLE:-/dev/stdout}" '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { ms[$1, $2, $3] = $4; last = $1 }
  END {
    label["baseline_420.jpg"] = "decode baseline 4:2:0 q85"
    label["baseline_444.jpg"] = "decode baseline 4:4:4 q85"
    label["grey.jpg"] = "decode grey q85"
    label["progressive_spectral.jpg"] = "decode progressive 4:2:0, spectral selection"
    label["progressive_standard.jpg"] = "decode progressive, standard script (SA)"
    label["new_image_12MP"] = "new 12 MP image, every byte written"
    label["streamed_baseline_420.jpg"] = "thumbnail image streamed, baseline"
    label["decode_zoom_baseline_420.jpg"] = "thumbnail image by decode then zoom, baseline"
    label["streamed_progressive_standard.jpg"] = "thumbnail image streamed, progressive"
    label["decode_zoom_progressive_standard.jpg"] = "thumbnail image by decode then zoom, progressive"
    count = split("baseline_420.jpg baseline_444.jpg grey.jpg progressive_spectral.jpg progressive_standard.jpg new_image_12MP streamed_baseline_420.jpg decode_zoom_baseline_420.jpg streamed_progressive_standard.jpg decode_zoom_progressive_standard.jpg", order, " ")
    for (k = 1; k <= count; k++) for (m = 0; m < 2; m++) {
      name = order[k]
      mode = m ? "fresh" : "heap"
      w = n = r = ""
      for (i = 0; i <= last; i++) {
        if (!((i, "wine", name) in ms) || !((i, mode, name) in ms)) continue
        w = w " " ms[i, "wine", name]; n = n " " ms[i, mode, name]
        r = r " " ms[i, "wine", name] / ms[i, mode, name]
      }
      if (r == "") continue
      printf "row\t%s, 32-bit DLL under Wine\tnative x86-64%s\t%.2f\t%.2f\t%.3f\n", \
        label[name], m ? ", fresh pages" : ", heap", \
        median(w), median(n), median(r) >> table
    }
  }' "$times"
