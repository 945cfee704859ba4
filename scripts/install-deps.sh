#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# benchmarks need and the machine does not have yet. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-image-formats-plugins
  libgtest-dev googletest
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev zlib1g-dev
  libgif-dev libimagequant-dev
  libwebp-dev libheif-dev libjxl-dev webp libheif-examples libavif-bin libjxl-tools
  librsvg2-dev
  libgl1-mesa-dev
  qt6-translations-l10n
  desktop-file-utils appstream lintian debootstrap
  qt6-wayland weston
  fonts-liberation fonts-dejavu-core fonts-symbola fonts-wqy-microhei
  fonts-tlwg-loma-ttf fonts-lohit-deva
  xvfb xdotool xclip x11-utils python3
  clang libclang-rt-14-dev
  libvips-tools imagemagick python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
