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
exec "$build/kelvo"
