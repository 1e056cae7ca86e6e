#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the window, the OpenGL ES backend (EGL,
# GLES and Mesa's llvmpipe drivers) and the asset generator need. Quiet and quick when
# everything is present; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libexpat1-dev zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless
  libsdl2-dev libsdl2-mixer-dev xvfb xdotool xauth clang-format clang-tidy
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  python3 python3-pil fonts-dejavu-core lame
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
