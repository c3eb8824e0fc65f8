#!/usr/bin/env bash
# Runs the x86-64 sstwalk and the aarch64 one (under qemu-aarch64) on the same
# inputs and compares everything they leave: the listing on standard output,
# the record file, the failure report on standard error, the exit status and
# the working directory (every file and its bytes).
#
#   bash tools/compare-aarch64.sh [X86_BUILD [AARCH64_BUILD]]
#       (default build/default and build/aarch64; cmake --workflow --preset
#       default and --preset aarch64 make them)
#
# Input sets, each run by both programs side by side in copies of one directory:
#   example         the example climatology (make-example-inputs), a whole run
#   specials        the example with, at grid point (30, 30) of the slots the
#                   run blends, a NaN with a payload (10), -0 (11), +Inf (12:
#                   0 x Inf at step 960), -Inf (1: Inf - Inf through January),
#                   subnormals (2, 4) and a signalling NaN (3); NaNs and
#                   infinities scattered over the rest of every slot; a whole run
#   subnormals      (30, 30) set so that products and sums round in the
#                   subnormal range, and NaNs in both blended slots; a whole run
#   and failures, each over the example: a missing monthly file, a short
#   record, a cut record, a start-time value followed by a letter, an empty
#   start-time file, FOR016 in a missing directory, FOR016 naming a FIFO
#   nobody reads.
# Prints one line per set; exits 1 when any set differs, 2 when the programs
# or the emulator are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
x86=${1:-$root/build/default}
arm=${2:-$root/build/aarch64}
sysroot=/usr/aarch64-linux-gnu

for program in "$x86/src/runtime/sstwalk" "$x86/tools/make-example-inputs" \
               "$arm/src/runtime/sstwalk"; do
  if [ ! -x "$program" ]; then
    echo "compare-aarch64: $program is missing (build both presets first)" >&2
    exit 2
  fi
done
# The runs happen in other directories.
x86=$(cd "$x86" && pwd)
arm=$(cd "$arm" && pwd)
if ! command -v qemu-aarch64 >/dev/null; then
  echo "compare-aarch64: qemu-aarch64 is missing (Debian package qemu-user)" >&2
  exit 2
fi
if ! command -v python3 >/dev/null; then
  echo "compare-aarch64: python3 is missing (it plants the special values)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)

# plant DIR SLOT:OFFSET:BITS...  sets values of monthly files (offset in values).
plant() {
  python3 - "$@" <<'EOF'
import struct, sys
directory = sys.argv[1]
for entry in sys.argv[2:]:
    slot, offset, bits = entry.split(":")
    path = "%s/monthly_sst%02d.bin" % (directory, int(slot))
    with open(path, "r+b") as f:
        f.seek(4 + 4 * int(offset))
        f.write(struct.pack("<I", int(bits, 16)))
EOF
}

sample=6612  # grid point (30, 30)
make_set() {
  local name=$1 dir=$work/$1/inputs
  mkdir -p "$dir"
  "$x86/tools/make-example-inputs" "$dir"
  case "$name" in
    example) ;;
    specials)
      plant "$dir" 10:$sample:7FC12345 11:$sample:80000000 12:$sample:7F800000 \
        1:$sample:FF800000 2:$sample:00000001 3:$sample:7F800001 4:$sample:807FFFFF
      local slot plants=()
      for slot in $(seq 1 12); do
        plants+=("$slot:$((slot * 997)):7FC0BEEF" "$slot:$((slot * 3001)):FF800000"
                "$slot:$((slot * 4999)):7F800000" "$slot:$((slot * 6007)):FFBFFFFF")
      done
      plant "$dir" "${plants[@]}"
      ;;
    subnormals)
      plant "$dir" 10:$sample:7FC00001 11:$sample:FFC00002 12:$sample:00000003 \
        1:$sample:00000001 2:$sample:80000001 3:$sample:00800000 4:$sample:80000000
      ;;
    missing-monthly) rm "$dir/monthly_sst07.bin" ;;
    short-record)
      python3 -c "import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<i',8)+b'\0'*8+struct.pack('<i',8))" \
        "$dir/monthly_sst03.bin" ;;
    cut-record) truncate -s 100000 "$dir/monthly_sst05.bin" ;;
    start-time-letter) printf '42abc\n' >"$dir/tempo_init_sst.txt" ;;
    start-time-empty) : >"$dir/tempo_init_sst.txt" ;;
    for016-missing-directory) echo "missing/samples.bin" >"$work/$name/for016" ;;
    for016-fifo) mkfifo "$dir/f16"; echo "f16" >"$work/$name/for016" ;;
  esac
}

# run_one SET WHICH PROGRAM...: runs in a copy of the set's inputs.
run_one() {
  local set=$1 which=$2
  shift 2
  local dir=$work/$set/$which
  cp -a "$work/$set/inputs" "$dir"
  local for016=()
  if [ -f "$work/$set/for016" ]; then for016=("FOR016=$(cat "$work/$set/for016")"); fi
  local status=0
  (cd "$dir" && env -u FOR016 -u LANG "${for016[@]}" "$@" >"$work/$set/$which.out" \
     2>"$work/$set/$which.err" </dev/null) || status=$?
  echo "$status" >"$work/$set/$which.status"
}

# Every entry of a directory: type, size and checksum of regular files.
describe_dir() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while read -r entry; do
    if [ -f "$entry" ] && [ ! -p "$entry" ]; then
      printf '%s file %s %s\n' "$entry" "$(stat -c %s "$entry")" "$(sha256sum <"$entry" | cut -c1-64)"
    else
      printf '%s %s\n' "$entry" "$(stat -c %F "$entry")"
    fi
  done)
}

sets=(example specials subnormals missing-monthly short-record cut-record start-time-letter
      start-time-empty for016-missing-directory for016-fifo)
for set in "${sets[@]}"; do
  make_set "$set"
  run_one "$set" x86 "$x86/src/runtime/sstwalk" &
  run_one "$set" aarch64 qemu-aarch64 -L "$sysroot" "$arm/src/runtime/sstwalk" &
done
wait

differ=0
for set in "${sets[@]}"; do
  d=$work/$set
  problems=()
  cmp -s "$d/x86.status" "$d/aarch64.status" ||
    problems+=("exit status $(cat "$d/x86.status") against $(cat "$d/aarch64.status")")
  cmp -s "$d/x86.out" "$d/aarch64.out" || problems+=("listing: $(cmp "$d/x86.out" "$d/aarch64.out" 2>&1 || true)")
  cmp -s "$d/x86.err" "$d/aarch64.err" || problems+=("report: $(cmp "$d/x86.err" "$d/aarch64.err" 2>&1 || true)")
  if [ "$(describe_dir "$d/x86")" != "$(describe_dir "$d/aarch64")" ]; then
    problems+=("working directory: $(diff <(describe_dir "$d/x86") <(describe_dir "$d/aarch64") | tr '\n' ' ')")
  fi
  records=0
  [ -f "$d/x86/fort.16" ] && records=$(( $(stat -c %s "$d/x86/fort.16") / 12 ))
  # Agreeing means something only when the runs did what the set is for.
  case "$set" in
    example|specials|subnormals)
      [ "$(cat "$d/x86.status")" = 0 ] && [ "$records" = 132480 ] ||
        problems+=("the x86-64 run is not a whole run") ;;
    *)
      [ "$(cat "$d/x86.status")" = 127 ] && grep -q '^RTERR-F-' "$d/x86.err" ||
        problems+=("the x86-64 run did not end with a failure report") ;;
  esac
  summary="status $(cat "$d/x86.status"), $(wc -l <"$d/x86.out") listing lines, $records records, $(wc -l <"$d/x86.err") report lines"
  if [ ${#problems[@]} -eq 0 ]; then
    printf '%-26s identical (%s)\n' "$set:" "$summary"
  else
    differ=1
    printf '%-26s DIFFERENT (x86-64: %s)\n' "$set:" "$summary"
    for p in "${problems[@]}"; do printf '    %s\n' "$p"; done
  fi
done
echo "compare-aarch64: ${#sets[@]} input sets in $(( $(date +%s) - start )) s"
exit "$differ"
