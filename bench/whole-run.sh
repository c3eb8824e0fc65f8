#!/usr/bin/env bash
# Times the real sstwalk binary over a whole run against two baselines of
# the blend alone, measured in the same script run, and reports peak
# resident memory.
#
#   bash bench/whole-run.sh [RUNS]      (default 9 turns)
#   BENCH_CPU=3 bash bench/whole-run.sh 15   (every run on processor 3)
#
# The baselines do the 132480 steps of plan and blend over the program's
# memory layout with no I/O: blend-baseline with the project's kernels,
# plain-baseline with the compiler's own loop (bench/plain_blend.h). Builds
# Release into build/bench, writes example inputs into a temporary
# directory, then runs RUNS turns, each of: both baselines, sstwalk with
# stdout to /dev/null, sstwalk with stdout to a file. Prints the median wall
# time of each, every ratio against the faster of the two baselines (by
# median), and the median of the ratios within each turn (the runs of a turn
# are seconds apart, so a host whose speed drifts over minutes moves them
# together), and the largest peak RSS of the sstwalk runs.
set -euo pipefail
runs=${1:-9}
source "$(dirname "$0")/lib.sh"

bench_build sstwalk make-example-inputs blend-baseline plain-baseline
bench_work
bench_inputs "$work"
cd "$work"

# With BENCH_CPU set, every run is held on that processor (taskset), so that
# none of them is moved between processors halfway.
pin=()
[[ -n ${BENCH_CPU:-} ]] && pin=(taskset -c "$BENCH_CPU")
timed() {  # timed FILE COMMAND... (stdout as the caller redirects it)
  local file=$1 t0 t1
  shift
  t0=$(now); "${pin[@]}" "$@"; t1=$(now)
  elapsed "$t0" "$t1" >>"$file"
}
: >baseline.t; : >plain.t; : >devnull.t; : >file.t; : >rss.t
for ((i = 0; i < runs; i++)); do
  timed baseline.t "$build/bench/blend-baseline" >/dev/null
  timed plain.t "$build/bench/plain-baseline" >/dev/null
  timed devnull.t /usr/bin/time -f %M -a -o rss.t "$build/src/runtime/sstwalk" >/dev/null
  timed file.t /usr/bin/time -f %M -a -o rss.t "$build/src/runtime/sstwalk" >listing.txt
done

base=$(median <baseline.t)
plain=$(median <plain.t)
# The faster baseline by median, and its times turn by turn.
if awk -v a="$base" -v b="$plain" 'BEGIN { exit !(a <= b) }'; then
  fast_name=blend-baseline; fast=$base; fast_t=baseline.t
else
  fast_name=plain-baseline; fast=$plain; fast_t=plain.t
fi
# The ratio of column 2 to column 1, turn by turn.
turn_ratios() { paste "$1" "$2" | awk '{ print $2 / $1 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
line() {  # line LABEL TIMES
  printf '%-30s %.3f s  ratio %s  within a turn %.3f\n' "$1" "$(median <"$2")" \
    "$(ratio "$(median <"$2")" "$fast")" "$(turn_ratios "$fast_t" "$2" | median)"
}
rss=$(sort -n rss.t | tail -1)
printf 'turns:                          %d (medians; ratios against %s, the faster baseline)\n' \
  "$runs" "$fast_name"
line 'blend-baseline (kernels)' baseline.t
line 'plain-baseline (plain loop)' plain.t
line 'stdout to /dev/null' devnull.t
line 'stdout to a file' file.t
printf 'peak resident memory:           %s MB (%d kB)\n' \
  "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$rss"
