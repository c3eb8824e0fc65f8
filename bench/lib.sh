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
#   bench_slurm                                      # a one-node Slurm cluster, stopped on exit
#
# Sets root (the source tree), build (build/bench), kit and sstwalk (the two
# programs in it). `now` is the wall clock in seconds, `elapsed T0 T1` prints
# T1 - T0.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"
kit="$build/src/kit/sstkit"
sstwalk="$build/src/runtime/sstwalk"

# Release, with the benchmarks and without the tests; only the targets named.
bench_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSSTWALK_BENCHMARKS=ON \
    -DSSTWALK_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" -j4 >/dev/null
}

bench_work() {
  work=$(mktemp -d)
  trap 'bench_slurm_stop; rm -rf "$work"' EXIT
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

# A one-node Slurm cluster on this host for `--executor slurm`, unless
# SLURM_CONF already names one: a munge key and a slurm.conf in $work/slurm
# (the controller and the node at 127.0.0.1 on two free ports, every CPU of
# the host, no accounting, every daemon as root), munged, slurmctld and
# slurmd started with it, then a wait of at most 60 s for the node to be
# idle. Exports SLURM_CONF. Needs root. The daemons are stopped on exit, by
# the process ids in their pid files, in the reverse order of their start.
bench_slurm_pids=()
bench_slurm() {
  [ -n "${SLURM_CONF:-}" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "bench_slurm: starting munged, slurmctld and slurmd needs root" >&2
    return 1
  fi
  local d="$work/slurm" host ports i
  mkdir -p "$d/munge" "$d/state" "$d/spool"
  chmod 700 "$d/munge"
  head -c 1024 /dev/urandom >"$d/munge/munge.key"
  chmod 400 "$d/munge/munge.key"
  /usr/sbin/munged --force --socket="$d/munge/socket" --key-file="$d/munge/munge.key" \
    --log-file="$d/munged.log" --pid-file="$d/munged.pid" --seed-file="$d/munge/seed"
  bench_slurm_pids+=("$d/munged.pid")
  host=$(hostname -s)
  # Two ports nobody listens on now.
  ports=$(/usr/bin/python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
  read -r -a ports <<<"$ports"
  cat >"$d/slurm.conf" <<CONF
ClusterName=sstkit-bench
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$d/munge/socket
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/slurmctld.log
SlurmdLogFile=$d/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
ReturnToService=2
MpiDefault=none
MailProg=/bin/true
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=bench Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$d/slurm.conf"
  /usr/sbin/slurmctld -f "$SLURM_CONF"
  bench_slurm_pids+=("$d/slurmctld.pid")
  /usr/sbin/slurmd -f "$SLURM_CONF"
  bench_slurm_pids+=("$d/slurmd.pid")
  for ((i = 0; i < 600; i++)); do
    [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] && return 0
    sleep 0.1
  done
  echo "bench_slurm: the node did not become idle within 60 s" >&2
  cat "$d"/*.log >&2
  return 1
}

bench_slurm_stop() {
  [ ${#bench_slurm_pids[@]} -gt 0 ] || return 0
  scancel --user=root 2>/dev/null || true
  local k pid i
  for ((k = ${#bench_slurm_pids[@]} - 1; k >= 0; k--)); do
    pid=$(cat "${bench_slurm_pids[k]}" 2>/dev/null) || continue
    kill "$pid" 2>/dev/null || continue
    for ((i = 0; i < 150; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  done
  bench_slurm_pids=()
}
