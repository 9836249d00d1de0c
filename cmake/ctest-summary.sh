#!/bin/sh
# Runs CTest in a build folder and prints what a person needs from a run: the
# header, every failing test with its whole output, one line per test binary or
# group (what passed, failed, was skipped), then CTest's own closing summary as it
# printed it, whose last line stays the last line. The full log is kept beside.
#   ctest-summary.sh BUILD_DIR [CTEST ARGS...]
build=$1
shift
log="$build/ctest.log"
status=0
(cd "$build" && ctest --output-on-failure "$@") >"$log" 2>&1 || status=$?

awk -v logfile="$log" '
  # A result line: "  12/746 Test  #12: name ....   Passed    0.01 sec"
  function group(name) {
    if (index(name, ":") > 0) return substr(name, 1, index(name, ":") - 1)
    if (index(name, "_") > 0) return substr(name, 1, index(name, "_") - 1)
    return name
  }
  function count(name, kind) {
    g = group(name)
    if (!(g in seen)) { seen[g] = 1; order[++groups] = g }
    n[g, kind]++
  }
  tail { print; next }
  /^[0-9]+% tests passed/ {
    for (i = 1; i <= groups; i++) {
      g = order[i]
      line = sprintf("  %-18s %5d passed", g, n[g, "pass"])
      if (n[g, "fail"]) line = line sprintf(", %d FAILED", n[g, "fail"])
      if (n[g, "skip"]) line = line sprintf(", %d skipped", n[g, "skip"])
      print line | "sort"
    }
    close("sort")
    print "(full log: " logfile ")"
    tail = 1
    print
    next
  }
  /^ +Start +[0-9]+: / { next }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    name = $0
    sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    if ($0 ~ / Passed +[0-9.]+ sec$/) { count(name, "pass"); next }
    if ($0 ~ /Skipped|Not Run.*Disabled/) { count(name, "skip"); next }
    count(name, "fail")
  }
  { print }
' "$log"
exit $status
