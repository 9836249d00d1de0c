#!/bin/sh
# Runs a program and compares what it prints (carriage returns dropped) with the
# expected output; a failing program fails with what it printed.
#   compare.sh EXPECTED PROGRAM ARGS...
expected=$1
shift
out=$(mktemp)
trap 'rm -f "$out" "$out.lf"' EXIT
"$@" >"$out" || { cat "$out"; exit 1; }
tr -d '\r' <"$out" >"$out.lf"
cat "$out.lf"
diff -u "$expected" "$out.lf"
