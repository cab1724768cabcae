#!/usr/bin/env bash
# Builds Kelvo with AddressSanitizer and UndefinedBehaviorSanitizer into a build
# folder of its own (build-sanitize/, or $KELVO_SANITIZE_BUILD_DIR) and runs every
# test there. Any report of either sanitizer fails the test that caused it.
# KELVO_JOBS limits the parallel jobs (default: one per core).
set -euo pipefail
jobs=${KELVO_JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_SANITIZE_BUILD_DIR:-$here/build-sanitize}
"$here/scripts/install-deps.sh" xvfb xauth xdotool x11-utils imagemagick desktop-file-utils
cmake -S "$here" -B "$build" -G Ninja -DKELVO_SANITIZE=ON -DKELVO_WERROR="${KELVO_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/tests/lsan_suppressions.txt
cd "$build"
# The package test only repacks the same files; it says nothing about memory.
ctest --output-on-failure --parallel "$jobs" --timeout 900 -E '^test_package$'
