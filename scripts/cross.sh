#!/usr/bin/env bash
# The phone's CPUs and C++ library: builds the `libcxx` preset (x86-64, clang + libc++) and the
# `arm64` and `armhf` cross presets with warnings as errors, runs their tests (the ARM ones under
# qemu-user), then checks that the four builds (build/debug, the x86-64 GCC one, first) play the
# same games to the same bytes (scripts/determinism.sh). build/debug must be built already.
# Machines with fewer than 4 cores run it reduced, and say so: of libcxx's suites the engine's
# and the tools', arm64's tests without the monkey seeds, and armhf only the runner and the
# level tool for the determinism check.
#   scripts/cross.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
reduced=0
[ "$(nproc)" -lt 4 ] && reduced=1
status=0

elapsed() { echo "cross: $1 took $(($(date +%s) - $2)) s"; }

for preset in libcxx arm64 armhf; do
  start=$(date +%s)
  cmake --preset "$preset" -DQUOBI_WERROR=ON >/dev/null
  if [ "$preset" = armhf ] && [ $reduced -eq 1 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target quobiland quobiland-levels
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  case $preset in
    libcxx)
      if [ $reduced -eq 1 ]; then
        echo "cross: REDUCED on $(nproc) cores: libcxx built whole, of its suites the engine's and the tools' run (labels engine_tests, tools_tests); the determinism check plays its games"
        ctest --preset "$preset" -j "$jobs" -L 'engine_tests|tools_tests' || status=1
      else
        ctest --preset "$preset" -j "$jobs" || status=1
      fi
      ;;
    arm64)
      # No JVM for ARM here: jvm_tests, jvm_missing_tests and runner_jvm_tests are not built,
      # and the runner's tests through the JVM host skip (ctest names them).
      echo "cross: arm64 without the JVM tests (no JVM for ARM under qemu)"
      if [ $reduced -eq 1 ]; then
        echo "cross: REDUCED on $(nproc) cores: arm64's tests without the monkey seeds (label monkey)"
        ctest --preset "$preset" -j "$jobs" -LE monkey || status=1
      else
        ctest --preset "$preset" -j "$jobs" || status=1
      fi
      ;;
    armhf)
      if [ $reduced -eq 1 ]; then
        echo "cross: REDUCED on $(nproc) cores: armhf builds the runner and the level tool for the determinism check; its test suites are not built or run"
      else
        echo "cross: armhf without the JVM tests (no JVM for ARM under qemu)"
        ctest --preset "$preset" -j "$jobs" || status=1
      fi
      ;;
  esac
  elapsed "$preset" "$start"
done

start=$(date +%s)
./scripts/determinism.sh build/debug build/libcxx build/arm64 build/armhf || status=1
elapsed determinism "$start"
exit $status
