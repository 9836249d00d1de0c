#!/bin/sh
# Hashes the encoder's output over a fixed set of cases, to compare before and after
# a change:
#   encoder_corpus_hash.sh BUILD_DIR [small] > hashes.txt
# BUILD_DIR is a native build (its bin/librastra.so, built with ASan, is used, so
# the tool is built with it too); "small" leaves out
# the 12-megapixel images.
set -e
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
tool=$(mktemp -d)/hash
g++ -std=c++17 -O2 -fsanitize=address,undefined -DRASTRA_WIN32_NAMES -I"$source_dir" -I"$source_dir/platform" \
  "$source_dir/tests/jpeg/tools/encoder_corpus_hash.cpp" \
  -o "$tool" -L"$build/bin" -lrastra -lwin32compat -Wl,-rpath,"$build/bin"
"$tool" ${2:-}
rm -rf "$(dirname "$tool")"
