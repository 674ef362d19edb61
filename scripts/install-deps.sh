#!/usr/bin/env bash
# Installs everything the system builds and tests with (Debian 12, as root).
# Quick and silent when all packages are already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcoin-dev libsimage-dev
  libpng-dev libjpeg-dev zlib1g-dev libbz2-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  qt6-base-dev libqt6opengl6-dev
  xvfb xauth libxml2-utils locales fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
  $SUDO apt-get update
fi
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" || {
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}
