#!/usr/bin/env bash
# One result everywhere: plays the same games with every given build (a folder under build/,
# whose run/ scripts start its programs, under qemu for a cross build) and fails when any final
# score, dump or level table differs from the first build's. The games: the headless autoplay
# of the whole run, a few monkey seeds (odd ones from the play scene, even ones from start-up),
# and the level tool's `run` table.
#   scripts/determinism.sh build/debug build/libcxx build/arm64 build/armhf
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR BUILD_DIR..." >&2; exit 2; }
# QUOBI_DETERMINISM_SEEDS names the monkey seeds (empty: none).
seeds=(${QUOBI_DETERMINISM_SEEDS-1 2 3})

# Every build plays in a folder of its own with the same relative data folder, so no path that
# differs between builds reaches a dump.
play() {
  local build=$1 out=$1/determinism
  rm -rf "$out" && mkdir -p "$out"
  local runner=$build/run/quobiland levels=$build/run/quobiland-levels
  for program in "$runner" "$levels"; do
    [ -x "$program" ] || { echo "determinism: $program is missing (build $build first)" >&2; return 1; }
  done
  local pids=()
  (mkdir "$out/autoplay" && cd "$out/autoplay" &&
    exec "$runner" --headless --autoplay beam --data-dir data --run-for 3000 --dump ../autoplay.json \
      >stdout.txt 2>stderr.txt) &
  pids+=($!)
  for seed in "${seeds[@]}"; do
    local start=loading
    [ $((seed % 2)) -eq 1 ] && start=play
    (mkdir "$out/monkey-$seed" && cd "$out/monkey-$seed" &&
      exec "$runner" --headless --start "$start" --monkey "$seed" --run-for 500 --data-dir data \
        --dump "../monkey-$seed.json" >stdout.txt 2>stderr.txt) &
    pids+=($!)
  done
  # The table's exit status says whether the campaign keeps its margins; its bytes are compared.
  (exec "$levels" run --out "$out/levels.md" >"$out/levels.txt" 2>&1 || true) &
  pids+=($!)
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || echo "determinism: a program of $build failed (see $out/*/stderr.txt)" >&2
  return $failed
}

score() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("play", {}).get("score"))' "$1"
}

builds=()
for build in "$@"; do builds+=("$(realpath "$build")"); done
pids=()
for build in "${builds[@]}"; do
  play "$build" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1

reference=${builds[0]}
passed=0
failed=0
monkeys=()
for seed in "${seeds[@]}"; do monkeys+=("monkey-$seed.json"); done
for name in autoplay.json "${monkeys[@]}" levels.md; do
  summary="$name:"
  same=1
  for build in "${builds[@]}"; do
    file=$build/determinism/$name
    case $name in *.json) summary+=" $(basename "$build") score $(score "$file"),";; esac
    if ! cmp -s "$reference/determinism/$name" "$file"; then
      same=0
      echo "determinism: $file differs from $reference/determinism/$name:"
      diff "$reference/determinism/$name" "$file" | head -n 20 || true
    fi
  done
  if [ $same -eq 1 ]; then
    passed=$((passed + 1))
    echo "determinism: ${summary%,} (same bytes on ${#builds[@]} builds)"
  else
    failed=$((failed + 1))
  fi
done
echo "determinism: $passed passed, $failed failed"
[ $failed -eq 0 ]
