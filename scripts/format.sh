#!/usr/bin/env bash
# Formats every tracked C++ file (*.h, *.cpp) in place with the checked-in .clang-format.
# Extra arguments go to clang-format (scripts/check-format.sh passes --dry-run --Werror).
#   scripts/format.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

# Debian 12's clang-format is version 14; another version formats some constructs differently,
# so the check and the fix must run the same one.
tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then tool="$candidate"; break; fi
  done
fi
if [ -z "$tool" ]; then
  echo "format: clang-format not found (scripts/setup.sh installs it)" >&2
  exit 2
fi

args=(-i)
if [ $# -gt 0 ]; then args=("$@"); fi
git ls-files -z -- '*.h' '*.cpp' | xargs -0 -r "$tool" --style=file "${args[@]}"
