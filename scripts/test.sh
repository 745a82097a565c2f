#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test inside one private desktop
# session (scripts/test-session.sh); then builds the server, the shared backend and their tests
# once more without the app and with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# those tests there. Every build treats a compiler warning in Quibly's own code as an error, and
# compiles the app's and the server's code optimised (the optimiser's warnings, dangling pointers
# among them, need it). Extra arguments go to the first ctest run (for example -R Server).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"

echo "test: every test (build/test)"
# Line tables only (-g1), as in the sanitizer build: enough for a failure's backtrace, and about a
# seventh less compile time than full debug information (a sample of files: 46 s against 54 s).
"$here/scripts/build.sh" "$here/build/test" Debug -DQUIBLY_WERROR=ON -DQUIBLY_OPTIMISE_SOURCES=ON \
  -DQUIBLY_SERVER_ONLY_BUILD_TEST=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-g1"
"$here/scripts/test-session.sh" "$here/build/test" "$@"

echo "test: the server without the app, its tests and the shared backend's under the sanitizers (build/sanitize)"
# The same server-only tree the ServerOnlyBuild test makes (desktop packages out of reach), here
# instrumented: any sanitizer report ends the program and fails its test. -O1 keeps the
# instrumented tests quick. Leaks are not looked for: Qt and libpq keep process-lifetime
# allocations that would drown a real report.
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DLAUNCHER=ccache); fi
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exec "$here/tests/support/session/private-session.sh" cmake -DSOURCE="$here" -DWORK="$here/build/sanitize" \
  -DGENERATOR=Ninja -DBUILD_TYPE=Debug "${launcher[@]}" \
  "-DOPTIONS=-DQUIBLY_ASAN=ON;-DQUIBLY_WERROR=ON;-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  "-DSKIP=^(FuzzSeedCorpus|ServerServiceUnit|LayerCheckRefusesClient)$" -P "$here/cmake/CheckServerOnlyConfigure.cmake"
