#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev libfreetype-dev libgl-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  nlohmann-json3-dev libeigen3-dev libwebp-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 fonts-dejavu-core
  python3 openssl jackd2 x11-utils desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
