#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the window and the asset generator need. Quiet and quick when
# everything is present; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libexpat1-dev zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless
  libsdl2-dev libsdl2-mixer-dev xvfb xdotool xauth clang-format clang-tidy
  python3 python3-pil fonts-dejavu-core lame
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)

# Cross builds for the phone's CPUs (arm64, armhf; tested under qemu-user, not binfmt) and the
# x86-64 clang + libc++ build. Adds the two architectures to dpkg, so apt also fetches their
# package lists; installs the cross compilers, each CPU's -dev packages of our libraries and its
# C++ runtime (for qemu), qemu's user-mode emulators, libc++ and GoogleTest's source (the
# installed archives are built for libstdc++).
cross_architectures=(arm64 armhf)
for arch in "${cross_architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "setup: adding the $arch architecture to dpkg"
    $( [ "$(id -u)" -ne 0 ] && echo sudo ) dpkg --add-architecture "$arch"
  fi
  packages+=("crossbuild-essential-$arch" "libstdc++6:$arch")
  for dev in libexpat1-dev zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev libgtest-dev libgmock-dev; do
    packages+=("$dev:$arch")
  done
done
packages+=(qemu-user-static libc++-14-dev libc++abi-14-dev googletest)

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
