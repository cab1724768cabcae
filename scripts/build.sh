#!/usr/bin/env bash
# Configures and builds Kelvo into build/ (or $KELVO_BUILD_DIR).
# KELVO_JOBS limits the parallel jobs (default: one per core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel "${KELVO_JOBS:-$(nproc)}"
