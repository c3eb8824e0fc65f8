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
source "$(dirname "$0")/lib.sh"

bench_build sstkit make-example-inputs
bench_work
bench_inputs "$work"
cd "$work"

printf 'runs of each: %d\n' "$runs"
bench_report "inspect of 24 monthly files" "$kit" inspect monthly_sst*.bin
bench_report "inspect --json of 24 monthly files" "$kit" inspect --json monthly_sst*.bin
bench_report "check of the example directory" "$kit" check
bench_report "check --json of the example dir" "$kit" check --json
