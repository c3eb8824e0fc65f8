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
source "$(dirname "$0")/lib.sh"

bench_build sstwalk sstkit make-example-inputs
bench_work
bench_inputs "$work/run"
(cd "$work/run" && "$sstwalk" >/dev/null)
cp "$work/run/fort.16" "$work/copy.16"
: >"$work/empty.16"

printf 'runs of each: %d (132480-step run, 227 x 351 field)\n' "$runs"
bench_report "empty run (no records), png" "$kit" plot "$work/empty.16" -o "$work/e.png"
for ext in png svg pdf; do
  bench_report "run, $ext" "$kit" plot "$work/run" -o "$work/r.$ext"
  bench_report "field, $ext" "$kit" plot --field "$work/run/monthly_sst01.bin" -o "$work/f.$ext"
  bench_report "compare, $ext" "$kit" plot --compare "$work/run" "$work/copy.16" -o "$work/c.$ext"
done
