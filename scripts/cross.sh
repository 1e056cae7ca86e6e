#!/usr/bin/env bash
# The phone's CPUs and C++ library: builds the `libcxx` preset (x86-64, clang + libc++) and the
# `arm64` and `armhf` cross presets with warnings as errors, runs their tests (the ARM ones under
# qemu-user), then checks that the four builds (build/debug, the x86-64 GCC one, first) play the
# same games to the same bytes (scripts/determinism.sh). build/debug must be built already.
# Machines with fewer than 4 cores run it reduced, and say so: libcxx builds and runs only the
# engine's and the tools' suites (and the runner and the level tool), arm64's tests leave out
# the monkey seeds and every other test of the game suite, armhf builds only the runner and the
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
  elif [ "$preset" = libcxx ] && [ $reduced -eq 1 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target quobiland quobiland-levels engine_tests tools_tests
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  case $preset in
    libcxx)
      if [ $reduced -eq 1 ]; then
        echo "cross: REDUCED on $(nproc) cores: libcxx builds the runner, the level tool and the engine's and the tools' suites and runs those (labels engine_tests, tools_tests); the determinism check plays its games"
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
        echo "cross: REDUCED on $(nproc) cores: arm64's tests without the monkey seeds and every other test of the game suite (labels monkey, game_tests)"
        ctest --preset "$preset" -j "$jobs" -LE 'monkey|game_tests' || status=1
        ctest --preset "$preset" -j "$jobs" -L game_tests -I 1,,2 || status=1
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
