#!/usr/bin/env bash
# Times sstkit's export, fields and import commands on a complete run.
#
#   bash bench/export-run.sh [RUNS]      (default 5 runs of each)
#
# Builds Release into build/bench, writes example inputs into a temporary
# directory and runs sstwalk there once. Then runs each command RUNS times and
# prints the median and the slowest wall time of each: export to netCDF, export
# to CSV, export to netCDF with the 40 MB listing checked, fields and import.
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSSTWALK_BENCHMARKS=ON \
  -DSSTWALK_TESTS=OFF >/dev/null
cmake --build "$build" --target sstwalk sstkit make-example-inputs -j4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example-inputs" "$work"
cd "$work"
"$build/src/runtime/sstwalk" >listing.txt
kit="$build/src/kit/sstkit"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_command NAME ARGS...: RUNS timed runs of sstkit ARGS, output discarded.
time_command() {
  local name=$1
  shift
  : >"$name.t"
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$kit" "$@" >/dev/null; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$name.t"
  done
  printf '%-34s median %.3f s  slowest %.3f s\n' "$name" "$(median <"$name.t")" \
    "$(sort -g "$name.t" | tail -1)"
}

printf 'runs of each: %d (%s records in fort.16)\n' "$runs" "$(($(stat -c %s fort.16) / 12))"
time_command "export to netCDF" export . -o run.nc
time_command "export to CSV" export . -o run.csv
time_command "export to netCDF, listing checked" export . --listing listing.txt -o run.nc
time_command "fields" fields . -o fields.nc
time_command "import" import fields.nc -o back
