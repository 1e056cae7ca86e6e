#!/usr/bin/env bash
# Builds the game as a web page into build/web/: index.html, quobiland.js, quobiland.wasm and
# quobiland.data (the assets, packed). Debian's emscripten; the libraries come from Debian's
# source packages (scripts/build-web-deps.sh, cached under build/web-deps/). With --all, also the
# engine, game and tools test suites and the runner for node (scripts/test-web.sh runs them).
# Play it: python3 -m http.server -d build/web 8000, then open http://localhost:8000/
set -euo pipefail
cd "$(dirname "$0")/.."

all=false
case "${1:-}" in
  --all) all=true ;;
  "") ;;
  *) echo "usage: scripts/build-web.sh [--all]" >&2; exit 2 ;;
esac

./scripts/setup-web.sh
prefix=$(./scripts/build-web-deps.sh | tail -1)
# Emscripten's JS optimizer loads acorn from Debian's node modules.
export NODE_PATH=/usr/share/nodejs
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# Node 20's own fetch cannot read a local .wasm, which this emscripten tries first.
emulator="$(command -v node)"
node --no-experimental-fetch -e '' 2>/dev/null && emulator="$emulator;--no-experimental-fetch"
emcmake cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUOBI_SDL=OFF \
  -DQUOBI_BUILD_BENCH=OFF -DQUOBI_WERROR=ON -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" "-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator" >/dev/null
if $all; then
  cmake --build build/wasm -j "$jobs"
else
  cmake --build build/wasm -j "$jobs" --target quobiland_web
fi

out=build/web
rm -rf "$out"
mkdir -p "$out"
cp build/wasm/runner/web/{index.html,quobiland.js,quobiland.wasm,quobiland.data} "$out/"
raw=$(cat "$out"/* | wc -c)
gz=$(for f in "$out"/*; do gzip -9c "$f"; done | wc -c)
echo "build-web: $out written ($((raw / 1024)) KiB, $((gz / 1024)) KiB gzipped)"
