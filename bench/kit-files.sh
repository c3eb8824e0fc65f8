#!/usr/bin/env bash
# Times sstkit on the example inputs: inspect of the 24 monthly files (text
# and --json) and check of the example directory. Prints the median and the
# largest wall time of each over RUNS runs; each should stay well under 0.3 s.
#
#   bash bench/kit-files.sh [RUNS]      (default 11 runs of each)
#
# Builds Release into build/bench and writes the example inputs into a
# temporary directory.
set -euo pipefail
runs=${1:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSSTWALK_BENCHMARKS=ON \
  -DSSTWALK_TESTS=OFF >/dev/null
cmake --build "$build" --target sstkit make-example-inputs -j4 >/dev/null
kit="$build/src/kit/sstkit"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example-inputs" "$work"
cd "$work"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }

# time_it LABEL COMMAND...: runs the command RUNS times, output discarded.
time_it() {
  local label=$1
  shift
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$work/times"
  done
  printf '%-34s median %.4f s   largest %.4f s   (%d runs)\n' "$label" \
    "$(median <"$work/times")" "$(largest <"$work/times")" "$runs"
}

time_it "inspect of 24 monthly files" "$kit" inspect monthly_sst*.bin
time_it "inspect --json of 24 monthly files" "$kit" inspect --json monthly_sst*.bin
time_it "check of the example directory" "$kit" check
time_it "check --json of the example dir" "$kit" check --json
