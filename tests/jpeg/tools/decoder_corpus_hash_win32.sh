#!/bin/sh
# The 32-bit DLL's decoder output over the corpus decoder_corpus_hash.sh left in
# WORK_DIR, under Wine, in the same form, so the two lists diff empty when both
# targets give the same bytes:
#   decoder_corpus_hash_win32.sh WIN32_BUILD_DIR WORK_DIR > hashes.txt
# WIN32_BUILD_DIR is a win32 build (its bin/Rastra.dll and wineprefix are used).
set -e
build=$(cd "$1" && pwd)
work=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
# Next to the DLL, which Windows looks for first in the program's folder.
i686-w64-mingw32-g++-posix -std=c++17 -O1 -static -DRASTRA_WIN32_NAMES -I"$source_dir" -I"$source_dir/platform" \
  "$source_dir/tests/jpeg/tools/decoder_corpus_hash.cpp" -o "$build/bin/decoder_corpus_hash.exe" \
  -L"$build/lib" -lRastra
ls -d "$work"/seeds/* "$work"/cjpeg/* "$work"/big/* "$work"/tests/* 2>/dev/null | sort |
  sed 's|^|Z:|' >"$work/win32-list.txt"
sh "$source_dir/cmake/wine-run.sh" "$build/wineprefix" "$build/bin/decoder_corpus_hash.exe" \
  <"$work/win32-list.txt" | tr -d '\r'
