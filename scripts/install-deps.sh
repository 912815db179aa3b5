#!/usr/bin/env bash
# Installs what the build, the program, the tests and the Debian package need on Debian 12 (as
# root, or through sudo). Extra package names given as arguments are installed too.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libsdl2-dev libsdl2-mixer-dev
  libtag1-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev libvorbis-dev
  libebur128-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpoppler-cpp-dev poppler-utils ffmpeg sox
  zlib1g-dev libharfbuzz-dev fonts-liberation fonts-dejavu-core fonts-noto-core
  dpkg-dev file
  clang libclang-rt-14-dev
  python3-reportlab python3-pil
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
