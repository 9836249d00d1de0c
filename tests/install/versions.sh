#!/bin/sh
# Every place an installed tree states a library's version says what the library's
# header says (its RASTRA_VERSION_* or TOLVA32_VERSION_* lines, the one source):
# the pkg-config files, the CMake package, the shared libraries' file names and
# sonames, `rastra --version`, and on Windows the version resources of both DLLs
# and of rastra.exe, each with a copyright text. Prints every place and its value.
#   versions.sh PREFIX WORK WINDOWS(ON|OFF) CC RUNNER...
set -e
prefix=$1 work=$2 windows=$3 cc=$4
shift 4
rm -rf "$work" && mkdir -p "$work"
problems=0
version() {  # version HEADER PREFIX: major.minor.patch.build
  sed -n "s/^#define $2_VERSION_[A-Z]* \([0-9]*\)$/\1/p" "$prefix/include/$1" | paste -sd.
}
same() {  # same PLACE VALUE EXPECTED
  if [ "$2" = "$3" ]; then
    printf '%-44s %s\n' "$1" "$2"
  else
    printf '%-44s %s, not %s\n' "$1" "$2" "$3"
    problems=1
  fi
}
rastra=$(version rastra.h RASTRA)
tolva=$(version tolva32.h TOLVA32)
same "include/rastra.h RASTRA_VERSION_*" "$rastra" 1.0.4.2
same "include/tolva32.h TOLVA32_VERSION_*" "$tolva" 1.0.0.1
rastra3=${rastra%.*} tolva3=${tolva%.*}

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
same "lib/pkgconfig/rastra.pc" "$(pkg-config --modversion rastra)" "$rastra"
same "lib/pkgconfig/tolva32.pc" "$(pkg-config --modversion tolva32)" "$tolva"
same "lib/cmake/Rastra/RastraConfigVersion.cmake" \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/Rastra/RastraConfigVersion.cmake")" \
  "$rastra"
same "lib/cmake/Rastra/RastraConfig.cmake (Tolva32)" \
  "$(sed -n 's/^set(Rastra_TOLVA32_VERSION \(.*\))$/\1/p' "$prefix/lib/cmake/Rastra/RastraConfig.cmake")" \
  "$tolva"

if [ "$windows" = ON ]; then
  program="$prefix/bin/rastra.exe"
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Werror "$(dirname "$0")/version_resources.c" -lversion -o "$work/version_resources.exe"
  "$@" "$work/version_resources.exe" "$prefix/bin/Rastra.dll" "$prefix/bin/Tolva32.dll" \
    "$prefix/bin/rastra.exe" >"$work/resources.txt"
  tr -d '\r' <"$work/resources.txt" >"$work/resources.lf"
  copyright="Copyright (C) 2026-2027 The Rastra developers"
  exec 3<"$work/resources.lf"
  for binary in Rastra.dll:$rastra Tolva32.dll:$tolva rastra.exe:$rastra; do
    read -r line <&3
    expected=${binary#*:}
    same "bin/${binary%%:*} version resource" "$line" \
      "$expected $expected|$expected|$expected|$copyright"
  done
  exec 3<&-
else
  program="$prefix/bin/rastra"
  for library in rastra:$rastra3 tolva32:$tolva3; do
    name=${library%%:*} numbers=${library#*:}
    file="lib/lib$name.so.$numbers"
    same "$file" "$(test -f "$prefix/$file" && echo present)" present
    same "$file soname" \
      "$(readelf -d "$prefix/$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" "lib$name.so.${numbers%%.*}"
  done
fi
same "bin/rastra --version" "$("$@" "$program" --version | tr -d '\r')" "rastra $rastra"
exit $problems
