#!/usr/bin/env bash
# Builds Kelvo and runs every test. KELVO_WERROR=ON turns warnings into errors (CI does).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$here/build}
# systemd brings systemd-analyze, with which the package test checks the units.
"$here/scripts/install-deps.sh" xvfb xauth xdotool x11-utils imagemagick desktop-file-utils file lintian man-db systemd
KELVO_BUILD_DIR=$build "$here/scripts/build.sh" -DKELVO_WERROR="${KELVO_WERROR:-OFF}"
cd "$build"
ctest --output-on-failure --parallel "${KELVO_JOBS:-$(nproc)}" --timeout 600
