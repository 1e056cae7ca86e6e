#!/usr/bin/env bash
# Takes every picture of docs/screenshots/ with the headless runner (no display needed):
# scenes.txt's loading scene and main menu from start-up, shots.txt's series on level 1,
# celebration.txt's target celebration, outcome_shots.txt's win panel, shop and failure screen, the start of a level in five window shapes, and levels
# 1, 3 and 6 at their start with the level goal up. QUOBILAND names another build of the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=${QUOBILAND:-build/release/runner/quobiland}
out=docs/screenshots
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() { "$exe" --headless --start play --seed 1 "$@"; }

"$exe" --headless --seed 1 --data-dir "$tmp/start" --script "$out/scenes.txt"
run --data-dir "$tmp/series" --script "$out/shots.txt"
run --data-dir "$tmp/bot" --autoplay greedy --script "$out/celebration.txt"
# The win panel, the shop and the failure screen, on levels of their own.
run --data-dir "$tmp/outcome" --levels "$out/levels" --script "$out/outcome_shots.txt"
# Phone shapes (5:8, 9:19.5, 3:4) and two beyond a phone's, each laid out from its own start.
for shape in 400x640 360x780 768x1024 800x500 300x900; do
  run --data-dir "$tmp/$shape" --frame "$shape" --script "$out/start.txt" --run-for 7 \
    --screenshot "$out/shape_$shape.png"
done
for level in 1 3 6; do
  mkdir -p "$tmp/level$level"
  echo "{\"curLevel\": $((level - 1))}" >"$tmp/level$level/settings.json"
  run --data-dir "$tmp/level$level" --run-for 5 --screenshot "$out/level_$level.png"
done
