#!/usr/bin/env bash
# The suite's own cost at scale: B builds on 24 cases (B x 24 runs) of a
# stand-in build, timed as `sstkit suite run` and as the same commands made
# directly. The stand-in writes what a whole run writes, the example run's
# fort.16 and listing (made once by sstwalk at the start), in a few
# milliseconds, so that what is left of a suite's wall time once the same
# commands made directly are taken off is the suite's own: the copies of the
# inputs, the starts, the comparisons with the baselines, the verdicts, the
# small results and the reports.
#
# For each B, the baselines made first (one build, 24 runs), then ROUNDS
# (default 3) rounds of, in turn:
#   direct      the N commands in directories prepared beforehand, JOBS at
#               once (xargs -P)
#   suite       sstkit suite run -j JOBS (a run judged OK kept small)
#   judge       sstkit suite run --rerun-failed (every run judged again from
#               its results, nothing run)
#   html        the same with --html: the page of N runs, less `judge`
#   keep-all    sstkit suite run -j JOBS --keep all
#   slurm       with SLURM=1: sstkit suite run --executor slurm --poll 0.5 on
#               a one-node cluster of this host (bench_slurm), small results
#   bare        with SLURM=1: an array of N tasks of /bin/true on that
#               cluster, from sbatch until squeue shows none left (looked at
#               every 0.5 s): what Slurm itself takes to start N tasks
# and the disk the results take (du) after `suite` and `keep-all`. Prints
# each round, then the medians, the suite's own cost per run
# ((suite - direct) / N, slurm likewise) and its share of one whole sstwalk
# run (the median of ROUNDS runs of the example, timed at the start).
#
#   bash bench/suite-scale.sh [B...]       (default 2 5 20: 48, 120, 480 runs)
#   ROUNDS=5 JOBS=8 SLURM=1 bash bench/suite-scale.sh 20
#
# Builds Release into build/bench; works in a temporary directory (with
# --keep all, 480 runs take some 24 GB there).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2 5 20)
rounds=${ROUNDS:-3}
jobs=${JOBS:-$(nproc)}
cases=24

bench_build sstwalk sstkit make-example-inputs
bench_work
bench_inputs "$work/inputs" >/dev/null
if [ "${SLURM:-0}" = 1 ]; then bench_slurm; fi

# One whole run of the example, timed; its files are what the stand-in writes.
cp -r "$work/inputs" "$work/whole"
: >"$work/whole.t"
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  (cd "$work/whole" && "$sstwalk" >listing.txt 2>report.txt)
  t1=$(now)
  elapsed "$t0" "$t1" >>"$work/whole.t"
done
cat >"$work/stand-in" <<EOF
#!/bin/sh
cp '$work/whole/fort.16' fort.16 && cat '$work/whole/report.txt' >&2 && exec cat '$work/whole/listing.txt'
EOF
chmod +x "$work/stand-in"

# B builds of the stand-in on the 24 cases, all on the example inputs.
write_suite() {
  local b=$1 k
  {
    for ((k = 1; k <= b; k++)); do
      printf "[[build]]\nname = 'b%02d'\ncommand = ['%s']\n" "$k" "$work/stand-in"
    done
    for ((k = 1; k <= cases; k++)); do
      printf "[[case]]\nname = 'c%02d'\ninputs = 'inputs'\n" "$k"
    done
  } >"$work/suite.toml"
}

# The same N commands without the suite, in directories prepared beforehand.
direct_runs() {
  local n=$1 k t0 t1
  rm -rf "$work/direct"
  mkdir -p "$work/direct"
  for ((k = 1; k <= n; k++)); do cp -r "$work/inputs" "$work/direct/$k"; done
  sync
  t0=$(now)
  seq 1 "$n" | xargs -P "$jobs" -I{} sh -c "cd '$work/direct/{}' && '$work/stand-in' >listing.txt 2>report.txt"
  t1=$(now)
  rm -rf "$work/direct"
  elapsed "$t0" "$t1"
}

# The wall time of an array of N tasks that do nothing, from sbatch to the
# last look at the queue that shows none of them.
bare_array() {
  local n=$1 t0 t1 job
  t0=$(now)
  job=$(cd "$work" && sbatch --parsable --array=0-$((n - 1)) --output=/dev/null --wrap=/bin/true)
  while [ -n "$(squeue --noheader --array --jobs="$job" --states=PENDING,CONFIGURING,RUNNING,COMPLETING \
    --format=%i)" ]; do
    sleep 0.5
  done
  t1=$(now)
  elapsed "$t0" "$t1"
}

# The wall time of a suite command; the suite must judge every run OK.
timed() {
  local t0 t1
  sync
  t0=$(now)
  if ! "$@" >"$work/suite.out" 2>&1; then
    echo "suite-scale: not every run OK: $*" >&2
    tail -5 "$work/suite.out" >&2
    exit 1
  fi
  t1=$(now)
  elapsed "$t0" "$t1"
}

results_mb() { du -sm "$work/results" | cut -f1; }
per_run_ms() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.1f", (b - a) / n * 1000 }'; }
share() { awk -v ms="$1" -v w="$2" 'BEGIN { printf "%.1f %%", ms / 10 / w }'; }

whole=$(median <"$work/whole.t")
printf 'jobs %d; %d rounds; one whole sstwalk run: median %.3f s; load: %s\n' "$jobs" "$rounds" "$whole" \
  "$(uptime | sed 's/.*load average: //')"
for b in "${counts[@]}"; do
  n=$((b * cases))
  write_suite "$b"
  rm -rf "$work/results" "$work/baselines"
  "$kit" suite baseline "$work/suite.toml" --build b01 -j "$jobs" >/dev/null
  printf '\n%d runs (%d builds x %d cases), wall seconds and results MB\n' "$n" "$b" "$cases"
  printf '%5s %8s %8s %8s %8s %8s %7s %8s %7s' round direct suite judge html keep-all MB-small keep-MB own-ms
  [ "${SLURM:-0}" = 1 ] && printf ' %8s %8s %8s' slurm slurm-ms bare
  printf '\n'
  for f in direct suite judge html keep small keepmb own slurm slurmown bare; do : >"$work/$f.t"; done
  for ((r = 1; r <= rounds; r++)); do
    direct=$(direct_runs "$n")
    rm -rf "$work/results"
    suite=$(timed "$kit" suite run "$work/suite.toml" -j "$jobs")
    small=$(results_mb)
    judge=$(timed "$kit" suite run "$work/suite.toml" -j "$jobs" --rerun-failed)
    html=$(timed "$kit" suite run "$work/suite.toml" -j "$jobs" --rerun-failed --html "$work/page.html")
    html=$(elapsed "$judge" "$html")
    rm -rf "$work/results"
    keep=$(timed "$kit" suite run "$work/suite.toml" -j "$jobs" --keep all)
    keepmb=$(results_mb)
    rm -rf "$work/results"
    own=$(per_run_ms "$direct" "$suite" "$n")
    printf '%5d %8.2f %8.2f %8.2f %8.2f %8.2f %7d %8d %7s' "$r" "$direct" "$suite" "$judge" "$html" "$keep" \
      "$small" "$keepmb" "$own"
    if [ "${SLURM:-0}" = 1 ]; then
      slurm=$(timed "$kit" suite run "$work/suite.toml" --executor slurm --poll 0.5 -j "$jobs")
      rm -rf "$work/results"
      slurmown=$(per_run_ms "$direct" "$slurm" "$n")
      bare=$(bare_array "$n")
      printf ' %8.2f %8s %8.2f' "$slurm" "$slurmown" "$bare"
      echo "$slurm" >>"$work/slurm.t"
      echo "$slurmown" >>"$work/slurmown.t"
      echo "$bare" >>"$work/bare.t"
    fi
    printf '\n'
    for f in direct suite judge html keep small keepmb own; do echo "${!f}" >>"$work/$f.t"; done
  done
  printf '%5s %8.2f %8.2f %8.2f %8.2f %8.2f %7d %8d %7s' median "$(median <"$work/direct.t")" \
    "$(median <"$work/suite.t")" "$(median <"$work/judge.t")" "$(median <"$work/html.t")" \
    "$(median <"$work/keep.t")" "$(median <"$work/small.t")" "$(median <"$work/keepmb.t")" \
    "$(median <"$work/own.t")"
  [ "${SLURM:-0}" = 1 ] && printf ' %8.2f %8s %8.2f' "$(median <"$work/slurm.t")" \
    "$(median <"$work/slurmown.t")" "$(median <"$work/bare.t")"
  printf '\n'
  printf 'own cost per run: local %s ms (%s of a whole run)' "$(median <"$work/own.t")" \
    "$(share "$(median <"$work/own.t")" "$whole")"
  [ "${SLURM:-0}" = 1 ] && printf ', slurm %s ms (%s)' "$(median <"$work/slurmown.t")" \
    "$(share "$(median <"$work/slurmown.t")" "$whole")"
  printf '; page %d bytes\n' "$(stat -c %s "$work/page.html")"
done
