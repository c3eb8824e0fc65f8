#!/usr/bin/env bash
# Peak memory (the largest resident set, as /usr/bin/time -v reports it,
# children included) and wall time of every sstkit command on two hostile
# files, in every role each command gives a file: a 4 GB sparse file and an
# 80 MB file of zeros as a monthly file, the run's fort.16, a listing, the
# start-time file, FOR016, a netCDF input, a file to inspect or convert. The
# goal is under 100 MB for every command; the table says which are over.
#
#   bash bench/hostile-memory.sh [SECONDS]
#
# Each run is stopped after SECONDS (default 300) and then shows status 137.
# Builds Release into build/bench; the files, a run of the example inputs and
# the outputs live in a temporary directory (the sparse file takes no disk
# space, but converting it writes what it converts until it is stopped).
set -euo pipefail
limit=${1:-300}
source "$(dirname "$0")/lib.sh"

bench_build sstwalk sstkit make-example-inputs
bench_work
ref="$work/ref"
bench_inputs "$ref"
(cd "$ref" && "$sstwalk" >listing.txt)
truncate -s 4G "$work/sparse-4G"
head -c 80M /dev/zero >"$work/zeros-80M"

# One measured run: the command with its environment, stopped after $limit s.
measure() {
  local label=$1 file=$2
  shift 2
  local status=0
  /usr/bin/time -o "$work/time.txt" -f '%M %e' timeout --signal=KILL "$limit" "$@" \
    >/dev/null 2>&1 || status=$?
  # The last line is "KB SECONDS" (a line before it says how a failing run ended).
  read -r kb seconds < <(tail -1 "$work/time.txt")
  awk -v l="$label" -v f="$file" -v kb="$kb" -v s="$seconds" -v st="$status" 'BEGIN {
    mb = kb / 1024; printf "%-42s %-10s %9.1f MB %9.2f s  status %-3s %s\n", l, f, mb, s, st,
      (mb >= 100 ? "OVER 100 MB" : "") }'
}

# A working directory of the example inputs with one file replaced by a link
# to the hostile file.
with_link() {
  local dir=$1 name=$2 target=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$ref"/monthly_sst*.bin "$ref/tempo_init_sst.txt" "$dir"
  ln -sf "$target" "$dir/$name"
}

printf '%-42s %-10s %12s %11s\n' "command (the file's role)" file "peak RSS" wall
for f in sparse-4G zeros-80M; do
  h="$work/$f"
  out="$work/out"
  mkdir -p "$out"
  measure "inspect FILE" "$f" "$kit" inspect "$h"
  measure "inspect --json FILE" "$f" "$kit" inspect --json "$h"
  measure "convert FILE OUT" "$f" "$kit" convert "$h" "$out/converted.bin"
  rm -f "$out"/converted.bin "$out"/.converted.bin.*
  with_link "$work/d" monthly_sst05.bin "$h"
  measure "check (monthly_sst05.bin)" "$f" "$kit" check "$work/d"
  measure "fields (monthly_sst05.bin)" "$f" "$kit" fields "$work/d" -o "$out/fields.nc"
  measure "convert --directory (monthly_sst05.bin)" "$f" "$kit" convert --directory "$work/d"
  with_link "$work/d" tempo_init_sst.txt "$h"
  measure "check (tempo_init_sst.txt)" "$f" "$kit" check "$work/d"
  with_link "$work/d" fort.16 "$h"
  measure "check (fort.16)" "$f" "$kit" check "$work/d"
  measure "check (FOR016)" "$f" env FOR016="$h" "$kit" check "$ref"
  measure "plot --field FILE" "$f" "$kit" plot --field "$h" -o "$out/field.png"
  measure "plot FILE (fort.16)" "$f" "$kit" plot "$h" -o "$out/run.png"
  measure "plot --compare FILE REF (fort.16)" "$f" "$kit" plot --compare "$h" "$ref" -o "$out/c.png"
  measure "export FILE (fort.16)" "$f" "$kit" export "$h" -o "$out/run.csv"
  measure "export REF --listing FILE" "$f" "$kit" export "$ref" --listing "$h" -o "$out/run.nc"
  measure "compare FILE REF (fort.16)" "$f" "$kit" compare "$h" "$ref/fort.16"
  measure "compare REF REF --listing FILE REF's" "$f" "$kit" compare "$ref/fort.16" "$ref/fort.16" --listing "$h" "$ref/listing.txt"
  measure "import FILE (netCDF input)" "$f" "$kit" import "$h" -o "$out/imported"
  rm -rf "$out" "$work/d"
done
