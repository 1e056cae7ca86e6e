#!/usr/bin/env bash
# The web build's tests: builds everything for WebAssembly (scripts/build-web.sh --all), runs the
# engine, game and tools suites and the level checks under node (ctest in build/wasm), checks
# that the headless autoplay of the whole run under node ends in the x86-64 runner's dump, byte
# for byte, then plays the page in Debian's headless Chromium (tests/web).
# Usage: scripts/test-web.sh [X86_RUNNER]   (default build/debug/runner/quobiland, built if
# missing). With fewer than 4 cores it runs a reduced form and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
native=${1:-build/debug/runner/quobiland}
cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))
reduced=false
[ "$cores" -lt 4 ] && reduced=true

./scripts/build-web.sh --all
status=0

skip=()
if $reduced; then
  echo "test-web: $cores cores: reduced run: one shard of four of the game suite under node" \
    "(the x86-64 builds run it whole)"
  skip=(-E 'game_tests\.shard[123]')
fi
ctest --test-dir build/wasm -j "$jobs" --output-on-failure "${skip[@]}" || status=1

# The level tool plans the browser test's winning clicks.
levels_tool=$(dirname "$(dirname "$native")")/tools/quobiland-levels
if [ ! -x "$native" ] || [ ! -x "$levels_tool" ]; then
  cmake --preset debug >/dev/null
  cmake --build --preset debug -j "$jobs" --target quobiland quobiland-levels
fi
run=build/wasm/autoplay
rm -rf "$run"
mkdir -p "$run"
flags=(--headless --autoplay beam --run-for 3000)
"$native" "${flags[@]}" --data-dir "$run/x86-data" --dump "$run/x86.json" >/dev/null 2>&1 || {
  echo "test-web: the x86-64 autoplay run failed"
  status=1
}
node --no-experimental-fetch build/wasm/runner/quobiland.js "${flags[@]}" \
  --data-dir "$run/wasm-data" --dump "$run/wasm.json" >/dev/null 2>&1 || {
  echo "test-web: the autoplay run under node failed"
  status=1
}
if cmp -s "$run/x86.json" "$run/wasm.json"; then
  score=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
print(d.get("play", {}).get("score"), "with curLevel", d["settings"].get("curLevel", 0))' "$run/wasm.json")
  echo "test-web: the whole autoplay run under node ends in the x86-64 dump (score $score)"
else
  echo "test-web: the autoplay under node and on x86-64 end in different dumps: diff $run/x86.json $run/wasm.json"
  status=1
fi

levels_tool=$(realpath "$levels_tool")
(cd tests/web && QUOBI_LEVELS_TOOL="$levels_tool" node --test) || status=1
echo "test-web: $(($(date +%s) - started)) s"
exit $status
