#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
#   scripts/test.sh            release build in build/
#   scripts/test.sh --sanitize AddressSanitizer + UBSan build in build-sanitize/
# Everything the tests need is there, so a test that finds something missing
# (no display, no OpenGL context, no tool or locale) fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  extra=(-DMORVENDIL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
fi

jobs=$(nproc)
# A build folder made before may have the tests, the shell or the benchmarks
# switched off in its cache: the whole suite needs all three.
cmake -S . -B "$build" -G Ninja -DMORVENDIL_TESTS=ON -DMORVENDIL_APP=ON -DMORVENDIL_BENCH=ON "${extra[@]}"
cmake --build "$build" -j "$jobs"

# Drawing tests need a display: run the suite inside a virtual X server with
# Mesa's software renderer.
export LIBGL_ALWAYS_SOFTWARE=1
export MORVENDIL_REQUIRE_ALL=1
# A suite that finds no test has not run: that fails too.
run=(ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs")
# Under the sanitizers a test whose only fault is the leak checker dying at
# exit (it does now and then under load) runs once more, and says so.
if [ "$build" = build-sanitize ]; then
  run=(scripts/ctest-leak-checker-rerun.sh "$build" --output-on-failure --no-tests=error -j "$jobs")
fi
# -noreset: the server would otherwise reset whenever its last client leaves,
# and a test connecting during the reset would find no display.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run[@]}"
else
  "${run[@]}"
fi
