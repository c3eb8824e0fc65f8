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

printf 'runs of each: %d (%s records in fort.16)\n' "$runs" "$(($(stat -c %s fort.16) / 12))"
bench_report "export to netCDF" "$kit" export . -o run.nc
bench_report "export to CSV" "$kit" export . -o run.csv
bench_report "export to netCDF, listing checked" "$kit" export . --listing listing.txt -o run.nc
bench_report "fields" "$kit" fields . -o fields.nc
bench_report "import" "$kit" import fields.nc -o back
