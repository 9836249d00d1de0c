#!/bin/sh
# Builds one caller as a user of the installed tree would, with nothing but the
# compiler and pkg-config (every warning an error), runs it and compares what it
# prints with the expected output, which is the same on every system.
#   consumer.sh KIND PREFIX WORK CC CXX "EXTRA FLAGS" [RUNNER...]
# KIND: c99 or c++17 (consumer.c), own-names (own_names.c as C99 and C++, natively),
# status-by-name (status_by_name.c: no header of the libraries, no pkg-config).
# Natively the build sees no environment but PATH and PKG_CONFIG_PATH, and the
# program none at all: it finds the libraries by the run path the documented
# flag links in, `pkg-config --variable=rpath rastra`. For Windows the DLLs are
# copied beside the program, which runs under the runner.
set -e
kind=$1 prefix=$2 work=$3 cc=$4 cxx=$5 extra=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
clean="env -i PATH=$PATH PKG_CONFIG_PATH=$prefix/lib/pkgconfig"
strict="-pedantic -Wall -Wextra -Werror"
cxxextra=$extra
if [ $# -gt 0 ]; then
  exe=.exe
  cp "$prefix"/bin/*.dll "$work/"
  rpath=""
  # A mingw C++ program needs libstdc++'s DLL beside it unless linked in.
  cxxextra="$extra -static-libgcc -static-libstdc++"
else
  exe=""
  rpath=$($clean pkg-config --variable=rpath rastra)
fi
flags=$($clean pkg-config --cflags --libs rastra tolva32)
echo "pkg-config --cflags --libs rastra tolva32: $flags"
echo "pkg-config --variable=rpath rastra: $rpath"

run() {  # run EXPECTED PROGRAM ARGS...: the output, compared with EXPECTED
  expected=$1
  shift
  if [ -n "$exe" ]; then
    (cd "$work" && "$runner_0" "$@") >"$work/out.txt" || { cat "$work/out.txt"; exit 1; }
  else
    env -i "$@" >"$work/out.txt" || { cat "$work/out.txt"; exit 1; }
  fi
  tr -d '\r' <"$work/out.txt" >"$work/out.lf"
  cat "$work/out.lf"
  diff -u "$expected" "$work/out.lf"
}
runner_0=true
if [ $# -gt 0 ]; then
  # One command word for run(): a script holding the runner.
  printf '#!/bin/sh\nexec %s "$@"\n' "$*" >"$work/runner.sh"
  chmod +x "$work/runner.sh"
  runner_0="$work/runner.sh"
fi

# shellcheck disable=SC2086
case $kind in
  c99)
    $clean $cc -std=c99 $strict "$here/consumer.c" $flags $rpath $extra -o "$work/consumer$exe"
    $clean $cc -std=c11 $strict -fsyntax-only "$here/consumer.c" $flags
    run "$here/consumer.expected" "$work/consumer$exe" "$work" ;;
  c++17)
    $clean $cxx -std=c++17 $strict -x c++ "$here/consumer.c" -x none $flags $rpath $cxxextra \
      -o "$work/consumer$exe"
    $clean $cxx -std=c++11 $strict -fsyntax-only -x c++ "$here/consumer.c" $flags
    run "$here/consumer.expected" "$work/consumer$exe" "$work" ;;
  own-names)
    $clean $cc -std=c99 $strict "$here/own_names.c" $flags $rpath $extra -o "$work/own_names_c"
    $clean $cxx -std=c++17 $strict -x c++ "$here/own_names.c" -x none $flags $rpath $extra \
      -o "$work/own_names_cxx"
    run "$here/own_names.expected" "$work/own_names_c"
    run "$here/own_names.expected" "$work/own_names_cxx" ;;
  status-by-name)
    if [ -n "$exe" ]; then
      $cc -std=c99 $strict "$here/status_by_name.c" -o "$work/status_by_name.exe"
      run "$here/status_by_name.expected" "$work/status_by_name.exe" Rastra.dll
    else
      $cc -std=c99 $strict "$here/status_by_name.c" $extra -ldl -o "$work/status_by_name"
      run "$here/status_by_name.expected" "$work/status_by_name" "$prefix/lib/librastra.so.1"
    fi ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
