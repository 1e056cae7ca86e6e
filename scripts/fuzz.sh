#!/usr/bin/env bash
# Builds the `fuzz` preset and runs every libFuzzer target (or the ones named) for SECONDS each,
# all at once. Seeds come from the committed assets and fuzz/seeds/; what a run learns stays in
# build/fuzz/corpus/ for the next run; crashes land in build/fuzz/artifacts/TARGET/.
#   scripts/fuzz.sh 60                      # what the test command runs
#   scripts/fuzz.sh 600 level_fuzz          # one target, ten minutes
# Exit status 1 when a target found a crash, a leak or a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
all=(level_fuzz settings_fuzz image_fuzz atlas_fuzz script_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${QUOBI_FUZZ_BUILD_JOBS:-6}"

build=build/fuzz
seeds_of() {
  case "$1" in
  level_fuzz) ls assets/res/XML/*.xml tests/data/game/*.xml ;;
  settings_fuzz) ls fuzz/seeds/settings/* ;;
  image_fuzz) ls assets/res/*.jpg assets/res/*.pvr.ccz assets/res/num1.png tests/data/golden/*.png ;;
  atlas_fuzz) ls assets/res/*.plist ;;
  script_fuzz) ls tests/data/runner/*.txt docs/screenshots/shots.txt ;;
  *) echo "fuzz: unknown target $1" >&2; exit 2 ;;
  esac
}
max_len_of() {
  case "$1" in
  image_fuzz) echo 262144 ;;
  atlas_fuzz) echo 32768 ;;
  *) echo 8192 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  seed_dir=$build/seeds/$t
  rm -rf "$seed_dir"
  mkdir -p "$seed_dir" "$build/corpus/$t" "$build/artifacts/$t"
  for f in $(seeds_of "$t"); do cp "$f" "$seed_dir/"; done
  # The new corpus comes first: libFuzzer adds what it finds to the first folder.
  "$build/fuzz/$t" "$build/corpus/$t" "$seed_dir" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$(max_len_of "$t")" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'exec/s: *[0-9]*' "$build/$t.log" | tail -1 | grep -o '[0-9]*$' || echo 0)
  corpus=$(ls "$build/corpus/$t" | wc -l)
  echo "fuzz: $t $result: ${runs} runs, ${rate} exec/s, corpus $corpus inputs (log $build/$t.log)"
  [ "$result" = ok ] || grep -E '^(==|SUMMARY|fuzz check|artifact_prefix|Test unit written)' "$build/$t.log" | head -20
done
exit $status
