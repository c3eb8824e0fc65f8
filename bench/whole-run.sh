#!/usr/bin/env bash
# Times the real sstwalk binary over a whole run against the blend-only
# baseline measured in the same script run, and reports peak resident memory.
#
#   bash bench/whole-run.sh [RUNS]      (default 7 runs of each)
#
# Builds Release into build/bench, writes example inputs into a temporary
# directory, then runs, RUNS times in turn: the baseline, sstwalk with stdout
# to /dev/null, and sstwalk with stdout to a file. Prints the median wall time
# of each and its ratio to the baseline's median, the median of the ratios
# within each turn (the three runs of a turn are seconds apart, so a host
# whose speed drifts over minutes moves them together), and the largest peak
# RSS of the sstwalk runs.
set -euo pipefail
runs=${1:-7}
source "$(dirname "$0")/lib.sh"

bench_build sstwalk make-example-inputs blend-baseline
bench_work
bench_inputs "$work"
cd "$work"

: >baseline.t; : >devnull.t; : >file.t; : >rss.t
for ((i = 0; i < runs; i++)); do
  t0=$(now); "$build/bench/blend-baseline" >/dev/null; t1=$(now)
  elapsed "$t0" "$t1" >>baseline.t
  t0=$(now); /usr/bin/time -f %M -a -o rss.t "$build/src/runtime/sstwalk" >/dev/null; t1=$(now)
  elapsed "$t0" "$t1" >>devnull.t
  t0=$(now); /usr/bin/time -f %M -a -o rss.t "$build/src/runtime/sstwalk" >listing.txt; t1=$(now)
  elapsed "$t0" "$t1" >>file.t
done
# The ratio of column 2 to column 1, turn by turn.
turn_ratios() { paste "$1" "$2" | awk '{ print $2 / $1 }'; }

base=$(median <baseline.t)
devnull=$(median <devnull.t)
file=$(median <file.t)
rss=$(sort -n rss.t | tail -1)
printf 'runs of each:                 %d\n' "$runs"
printf 'blend-only baseline (median): %.3f s\n' "$base"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf 'stdout to /dev/null (median): %.3f s  ratio %s\n' "$devnull" "$(ratio "$devnull" "$base")"
printf 'stdout to a file (median):    %.3f s  ratio %s\n' "$file" "$(ratio "$file" "$base")"
printf 'median ratio within a turn:   /dev/null %.3f, file %.3f\n' \
  "$(turn_ratios baseline.t devnull.t | median)" "$(turn_ratios baseline.t file.t | median)"
printf 'peak resident memory:         %s MB (%d kB)\n' "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$rss"
