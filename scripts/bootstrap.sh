#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with; does nothing when all are there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git curl
  dpkg-dev lintian libxml2-utils
  pkexec polkitd dbus
  clang libclang-rt-14-dev lld clang-format
  xvfb xdotool trayer at-spi2-core python3-pyatspi weston xwayland qt6-wayland
  qt6-base-dev libgl-dev
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libssl-dev openssl
  libmicrohttpd-dev postgresql libpq-dev nginx wrk systemd
  libgtest-dev libgmock-dev faketime
  chromium chromium-driver python3-selenium
  fonts-nanum fonts-ipafont-gothic fonts-dejavu-core fonts-liberation2
  linux-image-amd64 qemu-system-x86 busybox-static kmod cpio xz-utils zstd genisoimage
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
