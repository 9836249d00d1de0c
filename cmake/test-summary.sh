#!/bin/sh
# The last line of `make test`: one summary over every part of the run, read from
# the CTest logs of both targets and the fuzz smoke run's status, so that a failure
# in an early part cannot scroll away above the win32 results. Exits non-zero when
# anything failed or did not run.
#   test-summary.sh FUZZ_STATUS NATIVE_BUILD WIN32_BUILD [FORMAT_STATUS]
fuzz=$1 native=$2 win32=$3 format=${4:-0}
status=0

# "NN% tests passed, M tests failed out of T" in a CTest log, as "P passed, M failed".
counts() {
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1/ctest.log" 2>/dev/null | tail -n 1)
  if [ -z "$line" ]; then
    echo "did not run"
    return 1
  fi
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/')
  total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  echo "$((total - failed)) passed, $failed failed"
  [ "$failed" = 0 ]
}

native_line=$(counts "$native") || status=1
win32_line=$(counts "$win32") || status=1
if [ "$fuzz" = 0 ]; then fuzz_line="clean"; else fuzz_line="FAILED"; status=1; fi
if [ "$format" = 0 ]; then format_line="clean"; else format_line="FAILED"; status=1; fi
if [ $status = 0 ]; then verdict="all passed"; else verdict="FAILED"; fi
echo "make test: $verdict (native: $native_line; win32: $win32_line; fuzz smoke: $fuzz_line; format: $format_line)"
exit $status
