#!/bin/sh
# Hashes the decoder's output over a corpus, to compare before and after a change:
#   decoder_corpus_hash.sh BUILD_DIR WORK_DIR > hashes.txt
# BUILD_DIR is a native build (its bin/librastra.so is used); WORK_DIR receives the
# corpus: the seeds of fuzz/corpus/jpeg_decoder, the streams the JPEG tests decode
# (jpeg_test run with RASTRA_DUMP_DIR=WORK_DIR/tests), and cjpeg-made baseline, optimised and spectral-selection progressive
# and successive-approximation files of every layout, grey, with and without restart intervals.
set -e
build=$(cd "$1" && pwd)
work=$2
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
mkdir -p "$work/cjpeg" "$work/seeds"
cp "$source_dir"/fuzz/corpus/jpeg_decoder/* "$work/seeds/"
cd "$work"
printf '0,1,2: 0-0, 0, 0;\n0: 1-5, 0, 0;\n2: 1-63, 0, 0;\n0: 6-63, 0, 0;\n1: 1-63, 0, 0;\n' > ss.txt
printf '0: 0-0, 0, 0;\n1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n' > sssep.txt
printf '0: 0-0, 0, 0;\n0: 1-9, 0, 0;\n0: 10-63, 0, 0;\n' > ssgrey.txt
convert -seed 3 -size 131x97 plasma:fractal src.ppm
for size in 131x97 16x16 1x1 33x17; do
  convert src.ppm -resize "${size}!" s.ppm
  convert s.ppm -colorspace gray s.pgm
  for samp in 1x1 2x1 1x2 2x2 2x2,2x1,2x1 2x2,1x2,1x2; do
    for q in 50 90; do
      for r in "" "-restart 1" "-restart 3B"; do
        tag=$(echo "$size-$samp-$q-$r" | tr ', ' '__')
        cjpeg -quality $q -sample $samp $r s.ppm > cjpeg/base-$tag.jpg
        cjpeg -quality $q -sample $samp $r -optimize s.ppm > cjpeg/opt-$tag.jpg
        cjpeg -quality $q -sample $samp $r -progressive -scans ss.txt s.ppm > cjpeg/ss-$tag.jpg
        cjpeg -quality $q -sample $samp $r -progressive -scans sssep.txt s.ppm > cjpeg/sssep-$tag.jpg
        cjpeg -quality $q -sample $samp $r -progressive s.ppm > cjpeg/sa-$tag.jpg
      done
    done
  done
  for r in "" "-restart 2"; do
    tag=$(echo "$size-$r" | tr ' ' '_')
    cjpeg -grayscale $r s.pgm > cjpeg/grey-$tag.jpg
    cjpeg -grayscale $r -progressive -scans ssgrey.txt s.pgm > cjpeg/ssgrey-$tag.jpg
    cjpeg -grayscale $r -progressive s.pgm > cjpeg/sagrey-$tag.jpg
  done
done
# Large noisy images, so that the fast entropy paths run far from the end of data,
# and damaged copies of them: truncated, and with bytes overwritten mid-scan.
mkdir -p big
convert -seed 5 -size 700x520 plasma:fractal -attenuate 0.6 +noise Gaussian big.ppm
convert big.ppm -colorspace gray big.pgm
for samp in 1x1 2x2 2x1; do
  for r in "" "-restart 7"; do
    tag=$(echo "$samp-$r" | tr ' ' '_')
    cjpeg -quality 92 -sample $samp $r big.ppm > big/base-$tag.jpg
    cjpeg -quality 75 -sample $samp $r -optimize big.ppm > big/opt-$tag.jpg
    cjpeg -quality 85 -sample $samp $r -progressive big.ppm > big/sa-$tag.jpg
  done
done
cjpeg -quality 90 -grayscale big.pgm > big/grey.jpg
cjpeg -quality 90 -grayscale -progressive big.pgm > big/sagrey.jpg
for f in base-2x2- base-1x1--restart_7 sa-2x2- opt-2x1- grey sagrey; do
  n=$(wc -c < big/$f.jpg)
  head -c $((n / 2)) big/$f.jpg > big/cut-$f.jpg
  head -c $((n - 300)) big/$f.jpg > big/cutend-$f.jpg
  k=1
  for bytes in '\252\125\063' '\377\320' '\377\377\377\000' '\377\331'; do
    cp big/$f.jpg big/hit$k-$f.jpg
    printf "$bytes" | dd of=big/hit$k-$f.jpg bs=1 seek=$((n * k / 6)) conv=notrunc 2>/dev/null
    k=$((k + 1))
  done
done
mkdir -p tests
RASTRA_DUMP_DIR="$work/tests" "$build/bin/jpeg_test" --gtest_brief=1 >/dev/null 2>&1 || true
g++ -std=c++17 -O1 -fsanitize=address,undefined -DRASTRA_WIN32_NAMES -I"$source_dir" -I"$source_dir/platform" "$source_dir/tests/jpeg/tools/decoder_corpus_hash.cpp" \
  -o hash -L"$build/bin" -lrastra -lwin32compat -Wl,-rpath,"$build/bin"
ls -d "$work"/seeds/* "$work"/cjpeg/* "$work"/big/* "$work"/tests/* 2>/dev/null | sort | ./hash
