#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libsimpleini-dev libzxcvbn-dev gettext
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libgcrypt20-dev openssl
  clang libclang-rt-14-dev clang-format clang-tidy
  librsvg2-bin
  desktop-file-utils appstream libxml2-utils man-db shared-mime-info libglib2.0-bin bash-completion
  pigz time age
  exfatprogs exfat-fuse
  xvfb xauth openbox xdotool x11-utils dbus dbus-x11 at-spi2-core python3-pyatspi weston qt6-wayland
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
