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
source "$(dirname "$0")/lib.sh"

bench_build sstwalk sstkit make-example-inputs
bench_work
bench_inputs "$work"
cd "$work"
"$sstwalk" >listing.txt

# time_command NAME ARGS...: RUNS timed runs of sstkit ARGS, output discarded.
time_command() {
  local name=$1
  shift
  bench_times "$name.t" "$kit" "$@"
  printf '%-34s median %.3f s  slowest %.3f s\n' "$name" "$(median <"$name.t")" \
    "$(largest <"$name.t")"
}

printf 'runs of each: %d (%s records in fort.16)\n' "$runs" "$(($(stat -c %s fort.16) / 12))"
time_command "export to netCDF" export . -o run.nc
time_command "export to CSV" export . -o run.csv
time_command "export to netCDF, listing checked" export . --listing listing.txt -o run.nc
time_command "fields" fields . -o fields.nc
time_command "import" import fields.nc -o back
