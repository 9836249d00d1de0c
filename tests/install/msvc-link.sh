#!/bin/sh
# Links the consumer against the MSVC import libraries (Rastra.lib, Tolva32.lib)
# with lld, which reads the short import format MSVC's linker makes and reads, and
# runs it: the libraries bind every call to the DLLs' undecorated exports, and it
# prints what it prints built any other way (consumer.expected).
#   msvc-link.sh PREFIX WORK CC RUNNER...
set -e
prefix=$1 work=$2 cc=$3
shift 3
rm -rf "$work" && mkdir -p "$work"
cp "$prefix"/bin/*.dll "$work/"
"$cc" -std=c99 -pedantic -Wall -Werror -fuse-ld=lld -I"$prefix/include" "$(dirname "$0")/consumer.c" \
  "$prefix/lib/Rastra.lib" "$prefix/lib/Tolva32.lib" -o "$work/consumer.exe"
sh "$(dirname "$0")/compare.sh" "$(dirname "$0")/consumer.expected" "$@" "$work/consumer.exe" "$work"
