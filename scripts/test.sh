#!/usr/bin/env bash
# Sets up, builds and runs every test: the debug build (display tests under Xvfb) with the
# format and clang-tidy checks (scripts/lint.sh), the address + undefined sanitizer build, the
# thread-sanitizer build, the web build (scripts/test-web.sh), the libc++ and ARM builds and the
# determinism check (scripts/cross.sh), then every fuzz target for 60 s (all at once, about a
# minute and a half with the build). Compiler warnings are errors in every build. About 20
# minutes on 15 cores. Below 4 cores the heavy suites run reduced, and each says so: the
# sanitizer builds leave out the long monkey seeds (the debug build runs them), the thread
# sanitizer the game suite but for its threaded host tests, the libc++, ARM and web parts as
# their scripts say.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc)
reduced=0
[ "$jobs" -lt 4 ] && reduced=1
status=0
for preset in debug sanitize tsan; do
  extra=(-DQUOBI_WERROR=ON)
  [ "$preset" = debug ] && extra+=(-DQUOBI_RUN_DISPLAY_TESTS=ON)
  cmake --preset "$preset" "${extra[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = debug ]; then
    ./scripts/lint.sh build/debug || status=1
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$preset" -j "$jobs" || status=1
  elif [ $reduced -eq 1 ] && [ "$preset" = tsan ]; then
    # Races live where threads are: the engine, the runner, the hosts. Of the game suite,
    # single-threaded but for its host tests, only those run.
    echo "test: REDUCED on $jobs cores: tsan without the monkey seeds and of the game suite" \
      "only its threaded host tests (labels monkey, game_tests)"
    ctest --preset "$preset" -j "$jobs" -LE 'monkey|game_tests' || status=1
    ctest --preset "$preset" -j "$jobs" -L game_tests -R '^HostTest\.' || status=1
  elif [ $reduced -eq 1 ]; then
    echo "test: REDUCED on $jobs cores: $preset without the monkey seeds (label monkey)"
    ctest --preset "$preset" -j "$jobs" -LE monkey || status=1
  else
    ctest --preset "$preset" -j "$jobs" || status=1
  fi
done
# The web build: the suites under node, the autoplay against the x86-64 runner, the page in
# headless Chromium (scripts/test-web.sh; a reduced form below 4 cores).
./scripts/test-web.sh build/debug/runner/quobiland || status=1
# The phone's CPUs and C++ library: the libcxx, arm64 and armhf presets (ARM tests under qemu),
# then one result on all four builds (scripts/cross.sh; reduced on machines under 4 cores).
./scripts/cross.sh "$jobs" || status=1
./scripts/fuzz.sh "${QUOBI_FUZZ_SECONDS:-60}" || status=1
exit $status
