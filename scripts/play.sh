#!/usr/bin/env bash
# Sets up, builds the release game and opens its window. Extra arguments go to quobiland.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quobiland
exec ./build/release/runner/quobiland "$@"
