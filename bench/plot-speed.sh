#!/usr/bin/env bash
# Times sstkit plot on a whole run: each picture (run, field, compare) as PNG,
# SVG and PDF, against a blank page drawn the same way (the start-up cost of
# sstkit, PLplot and its cairo driver).
#
#   bash bench/plot-speed.sh [RUNS]      (default 10 runs of each)
#
# Builds Release into build/bench, writes example inputs and one sstwalk run
# into a temporary directory, then prints the median and the largest wall time
# of each picture.
set -euo pipefail
runs=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSSTWALK_BENCHMARKS=ON \
  -DSSTWALK_TESTS=OFF >/dev/null
cmake --build "$build" --target sstwalk sstkit make-example-inputs -j4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example-inputs" "$work/run"
(cd "$work/run" && "$build/src/runtime/sstwalk" >/dev/null)
cp "$work/run/fort.16" "$work/copy.16"
: >"$work/empty.16"
kit="$build/src/kit/sstkit"

now() { date +%s.%N; }
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "median %.3f s  max %.3f s", m, v[NR] }'; }

time_case() {
  local label=$1; shift
  : >"$work/t"
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$kit" plot "$@" >/dev/null; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$work/t"
  done
  printf '%-30s %s\n' "$label" "$(stats <"$work/t")"
}

printf 'runs of each: %d (132480-step run, 227 x 351 field)\n' "$runs"
time_case "empty run (no records), png" "$work/empty.16" -o "$work/e.png"
for ext in png svg pdf; do
  time_case "run, $ext" "$work/run" -o "$work/r.$ext"
  time_case "field, $ext" --field "$work/run/monthly_sst01.bin" -o "$work/f.$ext"
  time_case "compare, $ext" --compare "$work/run" "$work/copy.16" -o "$work/c.$ext"
done
