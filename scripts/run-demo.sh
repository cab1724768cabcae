#!/usr/bin/env bash
# Builds Kelvo and starts it on the demo archive in samples/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
KELVO_BUILD_DIR=$build "$here/scripts/build.sh"

# The program reads its search paths from suchpfad.txt beside itself; point a
# fresh build at the demo archive, but never replace a list the user keeps
# (nor write through a link of that name whose target is gone).
list=$build/suchpfad.txt
if [ ! -e "$list" ] && [ ! -L "$list" ]; then
  for d in "$here"/samples/*/; do printf '%s\n' "${d%/}"; done > "$list"
fi
# Kelvo is a desktop program: without a display Qt would only say that it
# could not connect to one.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "The demo shows Kelvo's window and needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
  echo "Without one, run it under a virtual X server: xvfb-run -a bash scripts/run-demo.sh (see README.md)." >&2
  exit 1
fi
exec "$build/kelvo"
