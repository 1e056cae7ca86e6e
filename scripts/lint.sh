#!/usr/bin/env bash
# Checks the code without running it: every tracked C++ file must match clang-format and
# include nothing by a path that climbs out of its folder, and
# clang-tidy must find nothing in the C++ files changed since the merge base with main (since
# HEAD~1 on main itself or in a clone without main), uncommitted changes included.
# Usage: scripts/lint.sh [BUILD_DIR]   BUILD_DIR holds compile_commands.json (default build/debug).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
jobs=${QUOBI_JOBS:-$(nproc)}
status=0

mapfile -t all < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${all[@]}"; then
  echo "lint: the files above differ from clang-format; run clang-format -i on them"
  status=1
fi

# The targets' include paths draw the layer boundaries; a relative include would step around
# them.
if relative=$(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\./' -- '*.cpp' '*.h'); then
  echo "$relative"
  echo "lint: the includes above climb out of their folder; include by the target's path"
  status=1
fi

head=$(git rev-parse HEAD)
base=$(git merge-base HEAD main 2>/dev/null || true)
if [ -z "$base" ] || [ "$base" = "$head" ]; then
  base=$(git rev-parse -q --verify HEAD~1 || true)
fi
if [ -z "$base" ]; then
  echo "lint: no earlier commit to compare with; clang-tidy skipped"
  exit $status
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json missing (configure the build first)"
  exit 1
fi

# A changed header is checked through the source file of the same name beside it.
mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
files=()
for f in "${changed[@]}"; do
  [ "${f%.h}" != "$f" ] && f="${f%.h}.cpp"
  [ -f "$f" ] && grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && files+=("$f")
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u | sed '/^$/d')
if [ ${#files[@]} -eq 0 ]; then
  echo "lint: format checked; no changed C++ file since ${base:0:12} for clang-tidy"
  exit $status
fi

echo "lint: clang-tidy on ${#files[@]} file(s) changed since ${base:0:12}"
tidy=0
output=$(printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>&1) || tidy=$?
# Its "N warnings generated" lines count the system headers' suppressed ones: left out.
grep -v ' generated\.$' <<<"$output" || true
if [ $tidy -ne 0 ]; then
  echo "lint: clang-tidy found the problems above"
  status=1
fi
exit $status
