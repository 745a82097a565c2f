#!/usr/bin/env bash
# Checks that every tracked C++ file (*.h, *.cpp) is formatted as the checked-in .clang-format
# says, without changing any. On a difference it lists the files and the command that fixes
# them, and exits 1.
#   scripts/check-format.sh
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

output="$("$here/scripts/format.sh" --dry-run --Werror 2>&1)"
status=$?
if [ $status -eq 2 ] && [ -z "$(printf '%s' "$output" | grep -E 'error: code should be clang-formatted')" ]; then
  printf '%s\n' "$output" >&2
  exit 2
fi
# clang-format names each file on the lines of its differences: "<file>:<line>:<col>: error: ...".
files="$(printf '%s\n' "$output" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)"
if [ -z "$files" ]; then
  if [ $status -ne 0 ]; then
    printf '%s\n' "$output" >&2
    exit 2
  fi
  echo "check-format: every file is formatted"
  exit 0
fi
echo "check-format: these files differ from .clang-format:"
printf '%s\n' "$files" | sed 's/^/  /'
echo "Fix them with:"
echo "  scripts/format.sh"
exit 1
