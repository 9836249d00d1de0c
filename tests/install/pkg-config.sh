#!/bin/sh
# Builds the consumer as a user of the installed tree would, with nothing but the
# compiler and pkg-config: C99 (linked and run), C11 and C++ (compiled), every
# warning an error. Natively the program finds the libraries by an RPATH; for
# Windows the DLLs are copied beside it and it runs under the given runner.
#   pkg-config.sh PREFIX WORK CC CXX "EXTRA FLAGS" [RUNNER...]
set -e
prefix=$1 work=$2 cc=$3 cxx=$4 extra=$5
shift 5
source=$(dirname "$0")/consumer.c
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"  # the installed .pc files only
flags=$(pkg-config --cflags --libs rastra tolva32)
cflags=$(pkg-config --cflags rastra tolva32)
echo "pkg-config --cflags --libs rastra tolva32: $flags"
rm -rf "$work" && mkdir -p "$work"
strict="-pedantic -Wall -Werror"
if [ $# -gt 0 ]; then
  program="$work/consumer.exe"
  cp "$prefix"/bin/*.dll "$work/"
else
  program="$work/consumer"
  extra="$extra -Wl,-rpath,$prefix/lib"
fi
# shellcheck disable=SC2086
$cc -std=c99 $strict "$source" $flags $extra -o "$program"
# shellcheck disable=SC2086
$cc -std=c11 $strict -fsyntax-only "$source" $cflags
# shellcheck disable=SC2086
$cxx -std=c++17 $strict -fsyntax-only -x c++ "$source" $cflags
"$@" "$program" "$work"
