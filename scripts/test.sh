#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test inside one private desktop
# session (scripts/test-session.sh); then builds the app and the server once more, optimised
# (-O1) and with AddressSanitizer and UndefinedBehaviorSanitizer, and runs the backend, rules,
# server and services tests there again. Every build treats a compiler warning as an error.
# Extra arguments go to both ctest runs (for example -R Server).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"

echo "test: debug build and every test (build/test)"
"$here/scripts/build.sh" "$here/build/test" Debug -DQUIBLY_WERROR=ON
"$here/scripts/test-session.sh" "$here/build/test" "$@"

echo "test: the app and the server optimised, and the backend, rules, server and services tests under the sanitizers (build/sanitize)"
# The optimiser brings warnings of its own (dangling pointers among them) that a Debug build
# never sees; -O1 also keeps the sanitized tests quick. One folder does both: a separate Release
# build of the product would cost CI another third of the Debug build.
"$here/scripts/build.sh" "$here/build/sanitize" Debug -DQUIBLY_ASAN=ON -DQUIBLY_WERROR=ON \
  -DQUIBLY_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" --target quibly_sanitize_tests quibly
# Leaks are not looked for: Qt, fontconfig and libpq keep process-lifetime allocations that
# would drown a real report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exec "$here/scripts/test-session.sh" "$here/build/sanitize" -L sanitize "$@"
