#!/usr/bin/env bash
# Installs what building and testing KZPlaySDK needs, from Debian's packages.
# Safe to run again: packages already there are skipped.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-14 clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386
  libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386
  libx11-dev libxext-dev libxv-dev libasound2-dev libasound2-plugins alsa-utils
  xvfb x11-apps x11-utils xdotool imagemagick python3 python3-pil file
  ffmpeg libavcodec-dev libavutil-dev libspandsp-dev unifont zlib1g-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-base-apps gstreamer1.0-libav
  doxygen
  python3-numpy python3-pytest python3-setuptools python3-pip python3-venv python3-opencv python3-av
  libcli11-dev nlohmann-json3-dev libstb-dev help2man libavformat-dev libx264-dev
  ffmpeg libavcodec-dev libavutil-dev libpostproc-dev libspandsp-dev unifont zlib1g-dev
  python3-distributed postgresql python3-psycopg
  python3-aiohttp chromium nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's npm; a Node that ships its own npm (and conflicts with that package) keeps it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  dpkg --print-foreign-architectures | grep -q i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
# The review page's browser libraries and its test driver, exactly as the lock file has them.
(cd "$(dirname "$0")/../python/kzplaysdk/web" && npm ci --no-audit --no-fund)
