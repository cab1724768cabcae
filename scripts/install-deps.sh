#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kelvo needs, when they
# are missing. Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

# fonts-liberation2 has the widths of Arial and Times New Roman, which the
# windows' captions were laid out for; without it the title shows as "Kelv".
# The preview renders PDF pages with Poppler's Qt 6 binding, reads TIFF scans
# through the image formats plugins and writes thumbnails with zlib's CRC; its
# reading process filters its own system calls with libseccomp. The index
# reader names a search path's own index by its SHA-256, from Nettle.
# fuse3 and libfuse3-dev: the tests mount a file system that plays a broken server.
packages=(build-essential cmake ninja-build git qt6-base-dev qt6-svg-dev libgl-dev
          libpoppler-qt6-dev qt6-image-formats-plugins zlib1g-dev libsqlite3-dev nettle-dev libseccomp-dev
          fonts-dejavu-core fonts-liberation2 librsvg2-bin
          fuse3 libfuse3-dev pkg-config "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
  exit 1
fi
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
