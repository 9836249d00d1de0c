#!/bin/sh
# Prints the summary table of `make bench` from the rows the benchmarks appended to
# TABLE (bench_support.h's TableReporter, bench/wine_ratio.sh).
#
#   bench/summary.sh TABLE
set -eu
table=$1
[ -f "$table" ] || { echo "no table at $table"; exit 1; }
awk -F '\t' '
  $1 == "cpu" && cpu == "" { cpu = $2 }
  $1 == "row" { n++; ours[n] = $2; ref[n] = $3; a[n] = $4; b[n] = $5; r[n] = $6; f[n] = $7 == "" ? "-" : $7
                if (length($2) > wo) wo = length($2); if (length($3) > wr) wr = length($3) }
  END {
    print "JPEG figures: medians of at least 20 interleaved pairs; ratio = ours / reference"
    print "CPU (cpuid): " cpu ". libjpeg-turbo picks its SIMD (AVX2 where present) at run time."
    print "faults: our page faults per run (first touches of fresh pages)."
    print ""
    fmt = "%-" wo "s  %9s  %-" wr "s  %9s  %7s  %7s\n"
    printf fmt, "ours", "ours ms", "reference", "ref ms", "ratio", "faults"
    for (i = 1; i <= n; i++) printf fmt, ours[i], sprintf("%.2f", a[i]), ref[i], sprintf("%.2f", b[i]), sprintf("%.3f", r[i]), f[i]
  }' "$table"
