#!/usr/bin/env bash
# Times `sstkit suite run` against the same sstwalk runs made without it.
# For each N: a suite of one build (sstwalk) on N cases (all the example
# inputs), its baselines made first; then the wall time of
#   raw     N sstwalk runs in prepared directories, JOBS at once (xargs -P)
#   suite   sstkit suite run -j JOBS on the N cases (copies, runs, verdicts)
# and the difference, the suite's own cost. With SLURM=1 the suite is also
# timed with --executor slurm, on the cluster SLURM_CONF names or else on a
# one-node cluster of this host started for the purpose (bench_slurm, root).
#
#   bash bench/suite-speed.sh [N...]       (default 1 6 12 24 48)
#   JOBS=4 SLURM=1 bash bench/suite-speed.sh 24
#
# Builds Release into build/bench; works in a temporary directory.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 6 12 24 48)
jobs=${JOBS:-$(nproc)}

bench_build sstwalk sstkit make-example-inputs
bench_work
bench_inputs "$work/inputs"
if [ "${SLURM:-0}" = 1 ]; then bench_slurm; fi

# A suite of N cases, all on the example inputs.
write_suite() {
  local n=$1 k
  {
    echo "[[build]]"
    echo "name = 'reference'"
    echo "command = ['$sstwalk']"
    for ((k = 1; k <= n; k++)); do
      printf "[[case]]\nname = 'c%03d'\ninputs = 'inputs'\n" "$k"
    done
  } >"$work/suite.toml"
}

# The same N runs without the suite, in directories prepared beforehand.
raw_runs() {
  local n=$1 k
  rm -rf "$work/raw"
  mkdir -p "$work/raw"
  for ((k = 1; k <= n; k++)); do cp -r "$work/inputs" "$work/raw/$k"; done
  local t0 t1
  t0=$(now)
  seq 1 "$n" | xargs -P "$jobs" -I{} sh -c "cd '$work/raw/{}' && '$sstwalk' >listing.txt"
  t1=$(now)
  elapsed "$t0" "$t1"
}

timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null || true
  t1=$(now)
  elapsed "$t0" "$t1"
}

printf 'jobs %d; wall times in seconds\n' "$jobs"
printf '%6s %8s %8s %8s' N raw suite own
[ "${SLURM:-0}" = 1 ] && printf ' %8s' slurm
printf '\n'
for n in "${counts[@]}"; do
  write_suite "$n"
  rm -rf "$work/results" "$work/baselines"
  "$kit" suite baseline "$work/suite.toml" --build reference -j "$jobs" >/dev/null
  raw=$(raw_runs "$n")
  suite=$(timed "$kit" suite run "$work/suite.toml" -j "$jobs")
  printf '%6d %8.2f %8.2f %8.2f' "$n" "$raw" "$suite" "$(elapsed "$raw" "$suite")"
  if [ "${SLURM:-0}" = 1 ]; then
    printf ' %8.2f' "$(timed "$kit" suite run "$work/suite.toml" --executor slurm --poll 0.5)"
  fi
  printf '\n'
  rm -rf "$work/raw"
done
