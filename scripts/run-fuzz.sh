#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each.
# New inputs go to <build>/corpus/<target>; fuzz/corpus/<target> holds the checked-in seeds.
# Usage: run-fuzz.sh <fuzz build dir> <seconds per target>
set -euo pipefail
build=$1
seconds=$2
src=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$src"/fuzz/*.cpp)
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets."
  exit 0
fi
source "$src/scripts/fuzz-env.sh"
for t in "${targets[@]}"; do
  name=$(basename "$t" .cpp)
  exe="$build/fuzz/$name"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/crashes"
  seeds=()
  [ -d "$src/fuzz/corpus/$name" ] && seeds=("$src/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$build/crashes/$name-" \
    "$corpus" "${seeds[@]}" 2>"$build/$name.log" || { tail -n 60 "$build/$name.log"; exit 1; }
  grep -E '^(Done|#[0-9]+ +DONE)' "$build/$name.log" | tail -n 1 || true
done
