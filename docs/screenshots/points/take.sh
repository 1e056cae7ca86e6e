#!/usr/bin/env bash
# Takes the pictures of docs/screenshots/points/ at the default 400 x 640 frame, each named
# NAME_SUFFIX.png (SUFFIX "after" by default; the "before" pictures were taken with the same
# script on the tree before the change). QUOBILAND names another build of the program.
#   docs/screenshots/points/take.sh [SUFFIX]
set -euo pipefail
cd "$(dirname "$0")/../../.."
exe=${QUOBILAND:-build/release/runner/quobiland}
suffix=${1:-after}
out=docs/screenshots/points
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shot() { echo "$out/$1_$suffix.png"; }
# run NAME SETTINGS ARGS... : a fresh data folder holding SETTINGS, then the runner.
run() {
  local name=$1 settings=$2
  shift 2
  mkdir -p "$tmp/$name"
  echo "$settings" >"$tmp/$name/settings.json"
  "$exe" --headless --seed 1 --data-dir "$tmp/$name" "$@" >/dev/null
}
script() { printf '%s\n' "$@" >"$tmp/script.txt"; echo "$tmp/script.txt"; }

# Loading scene and main menu: the words on the loading bar and the sound and music toggles.
run loading '{}' --script "$(script "at 7 screenshot $(shot loading)" "at 7.1 quit")"
# A tap on the sign-in button, which only the phone's host can answer.
run menu '{}' --start menu --script "$(script "at 2 screenshot $(shot menu)" \
  "at 2.5 tap 150 250" "at 3 screenshot $(shot menu_signin)" "at 3.1 quit")"
# Level 1: pieces dropping in under the head-up display, the level goal, a marked group's hint,
# the pause panel.
run level1 '{}' --start play --script "$(script "at 0.9 screenshot $(shot drop_in)" \
  "at 5 screenshot $(shot level_goal)" "at 5.5 tap 400 100" "at 7.5 tapcell 0 0" \
  "at 8.5 screenshot $(shot group_hint)" "at 9 tap 730 1137" "at 10 screenshot $(shot pause)" \
  "at 10.1 quit")"
# Level 5 opens the rating prompt when its goal is closed.
run rating '{"curLevel": 4}' --start play --script "$(script "at 5.5 tap 400 100" \
  "at 7.5 screenshot $(shot rating)" "at 7.6 quit")"
# Level 2 of the campaign rescues animals: the target in the head-up display; then the bomb is
# let go over the sheep at cell (8, 8).
run rescue '{"curLevel": 1}' --start play --script "$(script "at 5.5 tap 400 100" \
  "at 7 screenshot $(shot rescue_target)" "at 7.5 down 419 115" "at 7.6 move 666 863" \
  "at 7.7 up 666 863" "at 8 screenshot $(shot bomb_on_animal)" "at 8.1 quit")"
# A dead board far from its target with a bomb owned (docs/screenshots/levels/002.xml).
run deadprop '{"curLevel": 1, "bomb": 1, "rocket": 0, "colorful": 0}' --start play \
  --levels docs/screenshots/levels --script "$(script "at 7 tapcell 3 0" "at 7.1 tapcell 3 0" \
  "at 10 screenshot $(shot dead_board_prop)" "at 10.1 quit")"
# The win panel, the shop, the failure notice and the failure screen (outcome_shots.txt with
# pictures of its own, and one more before the notice is closed).
sed -e "s|docs/screenshots/win_panel.png|$(shot win)|" \
  -e "s|docs/screenshots/shop_panel.png|$(shot shop)|" \
  -e "s|docs/screenshots/failure_screen.png|$(shot failure_screen)|" \
  -e "s|^at 39.0 tap|at 38.5 screenshot $(shot failure_notice)\nat 39.0 tap|" \
  docs/screenshots/outcome_shots.txt >"$tmp/outcome.txt"
run outcome '{}' --start play --levels docs/screenshots/levels --script "$tmp/outcome.txt"
# The target celebration's banner.
sed -e "s|docs/screenshots/celebration.png|$(shot celebration)|" \
  -e "s|docs/screenshots/after_celebration.png|$tmp/after.png|" \
  docs/screenshots/celebration.txt >"$tmp/celebration.txt"
run celebration '{}' --start play --autoplay greedy --script "$tmp/celebration.txt"
# The last level won (level 1's fixture standing in for level 40) with a best score below the
# run's: the all-levels panel, and the settings stored by the win.
mkdir -p "$tmp/levels40"
cp docs/screenshots/levels/001.xml "$tmp/levels40/040.xml"
{ sed -n '/^at 3.2/,/^at 17.6/p' docs/screenshots/outcome_shots.txt
  echo "at 21 screenshot $(shot all_levels)"
  echo "at 21.1 quit"; } >"$tmp/level40.txt"
run level40 '{"curLevel": 39, "curScore": 722000, "bestscore": 713435, "bomb": 1, "rocket": 1, "colorful": 1}' \
  --start play --levels "$tmp/levels40" --script "$tmp/level40.txt"
/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True))' \
  "$tmp/level40/settings.json" >"$out/all_levels_settings_$suffix.txt"
