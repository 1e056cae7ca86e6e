#!/usr/bin/env bash
# Sets up, builds the release game and opens its window. Extra arguments go to quobiland; the
# game starts with the loading scene (skip it with --start menu or --start play). The window
# answers the game's host calls with the desktop host class in a JVM when the JDK is there
# (--host auto, built with the quobiland target); --host none turns it off.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quobiland
host=(--host auto)
for arg in "$@"; do
  case "$arg" in --host | --host=*) host=() ;; esac
done
exec ./build/release/runner/quobiland "${host[@]}" "$@"
