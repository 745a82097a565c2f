#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test inside one private desktop
# session (scripts/test-session.sh); then builds the product once with optimisation, and runs
# the backend, rules, server and services tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Every build treats a compiler warning as an error.
# Extra arguments go to both ctest runs (for example -R Server).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"

# The optimised build first: some warnings (dangling pointers among them) only come with
# optimisation, and they fail fastest here.
echo "test: optimised build of the product (build/werror)"
"$here/scripts/build.sh" "$here/build/werror" Release -DQUIBLY_WERROR=ON \
  -DQUIBLY_BUILD_TESTS=OFF -DQUIBLY_BUILD_BENCH=OFF

echo "test: debug build and every test (build/test)"
"$here/scripts/build.sh" "$here/build/test" Debug -DQUIBLY_WERROR=ON
"$here/scripts/test-session.sh" "$here/build/test" "$@"

echo "test: the backend, rules, server and services tests under the sanitizers (build/sanitize)"
# -O1 keeps the sanitized tests quick; the frame pointers keep their reports readable.
"$here/scripts/build.sh" "$here/build/sanitize" Debug -DQUIBLY_ASAN=ON -DQUIBLY_WERROR=ON \
  -DQUIBLY_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" --target quibly_sanitize_tests
# Leaks are not looked for: Qt, fontconfig and libpq keep process-lifetime allocations that
# would drown a real report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exec "$here/scripts/test-session.sh" "$here/build/sanitize" -L sanitize "$@"
