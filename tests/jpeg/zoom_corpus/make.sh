#!/bin/sh
# Remakes the fixed JPEG files of the streamed decode-and-zoom tests with cjpeg
# (libjpeg-turbo): every sampling layout the decoder reads, baseline and
# progressive, with and without restart intervals, at sizes just past the
# thumbnail box and around MCU and zoom-block boundaries. The files are fixed
# inputs: the tests compare two decodes of the same bytes, never cjpeg's choices.
set -eu
cd "$(dirname "$0")"
picture() {  # WIDTH HEIGHT: a smooth picture with edges and noise, as a PPM
  python3 - "$1" "$2" <<'PY'
import sys, math
w, h = int(sys.argv[1]), int(sys.argv[2])
out = bytearray(b"P6 %d %d 255\n" % (w, h))
seed = 12345
for y in range(h):
    for x in range(w):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        n = (seed >> 16) % 23
        r = int(127 + 120 * math.sin(x / 9.0 + y / 23.0)) ^ (n if (x // 17 + y // 13) % 2 else 0)
        g = (x * 255 // max(w - 1, 1) + n) % 256
        b = (y * 255 // max(h - 1, 1)) ^ (0x80 if (x - y) % 29 == 0 else 0)
        out += bytes((r & 255, g, b))
sys.stdout.buffer.write(out)
PY
}
make() {  # NAME WIDTH HEIGHT CJPEG-OPTIONS...
  name=$1 w=$2 h=$3
  shift 3
  picture "$w" "$h" > /tmp/zoom_corpus_$$.ppm
  cjpeg -quality 85 "$@" -outfile "$name.jpg" /tmp/zoom_corpus_$$.ppm
  rm -f /tmp/zoom_corpus_$$.ppm
}
make b420_131x97 131 97 -sample 2x2
make b422_200x150 200 150 -sample 2x1
make b422v_97x211 97 211 -sample 1x2
make b444_161x123 161 123 -sample 1x1
make b411_250x17 250 17 -sample 4x1
make grey_97x97 97 97 -grayscale
make rgb_150x100 150 100 -rgb
make c21_133x99 133 99 -sample 2x2,2x1,2x1
make c12_133x99 133 99 -sample 2x2,1x2,1x2
make general_145x98 145 98 -sample 3x1,1x1,1x1
make b420_restart_193x130 193 130 -sample 2x2 -restart 3B
make p420_131x97 131 97 -sample 2x2 -progressive
make p444_restart_161x123 161 123 -sample 1x1 -progressive -restart 2B
make p422_restart_200x150 200 150 -sample 2x1 -progressive -restart 1
make pgrey_113x300 113 300 -grayscale -progressive
make p411_250x17 250 17 -sample 4x1 -progressive
make pc21_restart_133x99 133 99 -sample 2x2,2x1,2x1 -progressive -restart 5B
make b420_1000x5 1000 5 -sample 2x2
make b420_5x1000 5 1000 -sample 2x2
make p420_97x96 97 96 -sample 2x2 -progressive
make b420_96x96 96 96 -sample 2x2
make ext_q3_150x101 150 101 -sample 2x2 -quality 3
make pext_q3_restart_150x101 150 101 -sample 1x1 -quality 3 -progressive -restart 2
