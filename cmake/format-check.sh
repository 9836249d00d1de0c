#!/bin/sh
# Checks that every C and C++ source of the checkout is laid out as .clang-format
# says (the status header is generated and left as its generator writes it).
# Prints one line per file that is not, and exits non-zero when there is one.
#   format-check.sh [SOURCE_DIR]
cd "${1:-.}" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format-check: clang-format is not installed" >&2
  exit 1
fi
files=$(git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null | grep -v '^include/rastra_status\.h$')
[ -n "$files" ] || files=$(find . -name '*.c' -o -name '*.cpp' -o -name '*.h' | grep -v -e '^./build/' -e 'include/rastra_status\.h$')
bad=0
for file in $files; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "format-check: $file is not formatted (clang-format -i $file)"
    bad=$((bad + 1))
  fi
done
[ "$bad" = 0 ]
