# Sourced by the bench scripts: the Release build they time, a temporary
# working directory with the example inputs, and the timing helpers.
#
#   source "$(dirname "$0")/lib.sh"
#   bench_build sstwalk sstkit make-example-inputs   # configure and build build/bench
#   bench_work                                       # $work: a temporary directory, removed on exit
#   bench_inputs "$work"                             # the example inputs (24 monthly files, start time)
#   bench_times FILE COMMAND...                      # $runs wall times of COMMAND into FILE, one a line
#   bench_report LABEL COMMAND...                    # the same, then LABEL with the median and largest
#   median <FILE; largest <FILE                      # of the numbers in FILE
#
# Sets root (the source tree), build (build/bench), kit and sstwalk (the two
# programs in it). `now` is the wall clock in seconds, `elapsed T0 T1` prints
# T1 - T0.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"
kit="$build/src/kit/cli/sstkit"
sstwalk="$build/src/runtime/sstwalk"

# Release, with the benchmarks and without the tests; only the targets named.
bench_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSSTWALK_BENCHMARKS=ON \
    -DSSTWALK_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" -j4 >/dev/null
}

bench_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

bench_inputs() { "$build/tools/make-example-inputs" "$1"; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }

# Runs COMMAND $runs times, its output discarded, and writes each wall time.
bench_times() {
  local file=$1
  shift
  : >"$file"
  local i t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(now); "$@" >/dev/null; t1=$(now)
    elapsed "$t0" "$t1" >>"$file"
  done
}

# Runs COMMAND $runs times, its output discarded, and prints one line: LABEL,
# the median and the largest wall time.
bench_report() {
  local label=$1
  shift
  bench_times "$work/report.t" "$@"
  printf '%-36s median %.4f s  largest %.4f s\n' "$label" "$(median <"$work/report.t")" \
    "$(largest <"$work/report.t")"
}
