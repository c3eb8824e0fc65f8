#!/usr/bin/env bash
# Writes what every sstkit command prints (text and --json, with its exit
# status) and the files it writes, on the example run and on the test
# corpora, into OUT: one file per call. Two builds' OUT directories are then
# compared with `diff -r`, so that a change meant to keep the kit's outputs
# can show it kept them byte for byte.
#
#   bash tools/kit-outputs.sh BUILD_DIR OUT
#
# BUILD_DIR holds src/runtime/sstwalk, src/kit/sstkit and
# tools/make-example-inputs. The calls run in one fixed scratch directory,
# so that the paths they print are the same for every build; the suite's
# times, hosts, peak memory and program digests are blanked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
sstwalk=$build/src/runtime/sstwalk
sstkit=$build/src/kit/sstkit
work=/tmp/sstkit-outputs
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The inputs: the example climatology and its run, a run one sample differs
# from, a run cut inside its last record, a run whose listing lost a line, a
# working directory missing a monthly file, one with a bad start time.
"$build/tools/make-example-inputs" inputs >/dev/null
cp -r inputs ref
(cd ref && "$sstwalk" >listing.txt 2>report.txt) || true
cp -r ref flipped
printf '\x01' | dd of=flipped/fort.16 bs=1 seek=$((12 * 50000 + 4)) conv=notrunc status=none
cp -r ref cut
truncate -s $((12 * 70000 + 7)) cut/fort.16
cp -r ref short_listing
sed -i '20000d' short_listing/listing.txt
cp -r inputs missing_slot
rm missing_slot/monthly_sst07.bin
cp -r inputs bad_start
echo 'not a date' >bad_start/tempo_init_sst.txt
cp -r inputs cut_slot
truncate -s 1000 cut_slot/monthly_sst03.bin

n=0
# call NAME ARGS...: the command's standard output, standard error and status.
call() {
  local name=$1
  shift
  n=$((n + 1))
  local status=0
  "$sstkit" "$@" >"$out/$name.out" 2>"$out/$name.err" || status=$?
  echo "$status" >"$out/$name.status"
}
# both NAME ARGS...: the call in text and in JSON.
both() {
  local name=$1
  shift
  call "$name" "$@"
  call "$name.json" "$@" --json
}

corpus=$root/tests/fuzz/corpus
for f in "$corpus"/record_reader/* "$corpus"/monthly_read/* "$corpus"/netcdf_reader/*; do
  both "inspect-$(basename "$(dirname "$f")")-$(basename "$f")" inspect "$f"
done
both inspect-run inspect ref/fort.16 cut/fort.16 inputs/monthly_sst01.bin
both inspect-at inspect --at 1,1 inputs/monthly_sst05.bin
both inspect-missing inspect nowhere.bin

for d in inputs missing_slot bad_start cut_slot nowhere; do
  both "check-$d" check "$d"
done

both convert-one convert inputs/monthly_sst02.bin converted.bin
cp converted.bin "$out/convert-one.bin"
both convert-same convert inputs/monthly_sst02.bin inputs/monthly_sst02.bin
both convert-cut convert cut/fort.16 cut-converted.bin

both compare-same compare ref ref
both compare-flipped compare ref flipped
both compare-flipped-inputs compare ref flipped --inputs inputs
both compare-ulp compare --ulp 1 ref flipped
both compare-cut compare ref cut
both compare-short-listing compare ref short_listing
both compare-listing compare --listing ref/listing.txt short_listing/listing.txt ref flipped
both compare-test-inputs compare ref flipped --inputs inputs --test-inputs cut_slot
both compare-missing compare ref nowhere

both fingerprint fingerprint ref -o ref.fp.json
cp ref.fp.json "$out/fingerprint.fp.json"
both fingerprint-cut fingerprint cut -o cut.fp.json
cp cut.fp.json "$out/fingerprint-cut.fp.json"
both compare-fingerprint compare ref.fp.json ref
both compare-fingerprint-flipped compare ref.fp.json flipped
both compare-fingerprint-cut compare cut.fp.json ref.fp.json
both compare-fingerprint-tolerance compare --ulp 1 ref ref.fp.json

both export-nc export ref -o run.nc --listing ref/listing.txt
cp run.nc "$out/export-nc.nc"
both export-csv export ref -o run.csv
cp run.csv "$out/export-csv.csv"
both export-station export ref -o station.nc --lat 10 --lon 20
both export-bad-listing export ref -o bad.nc --listing short_listing/listing.txt
both export-cut export cut -o cut.csv

both fields fields inputs -o fields.nc
cp fields.nc "$out/fields.nc"
both fields-cut fields cut_slot -o cut_fields.nc
both import import fields.nc -o imported
cmp -s imported/monthly_sst09.bin inputs/monthly_sst09.bin && echo same >"$out/import.same" || echo differs >"$out/import.same"
both import-missing import nowhere.nc -o imported2

both plot-run plot ref -o run.svg
cp run.svg "$out/plot-run.svg"
both plot-window plot ref -o window.svg --from 1000 --to 2000
both plot-field plot --field inputs/monthly_sst04.bin -o field.svg
cp field.svg "$out/plot-field.svg"
both plot-compare plot --compare ref flipped -o compare.svg
cp compare.svg "$out/plot-compare.svg"
both plot-compare-cut plot --compare ref cut -o compare-cut.svg
both plot-format plot ref -o run.gif

# A suite of two builds, one of them sstwalk with a sample changed, on two cases.
mkdir -p suite/cases
cp -r inputs suite/cases/example
cp -r cut_slot suite/cases/cut-slot3
cat >suite/flip.sh <<EOF
#!/bin/sh
"$sstwalk"; status=\$?
printf '\\001' | dd of=fort.16 bs=1 seek=$((12 * 50000 + 4)) conv=notrunc status=none
exit \$status
EOF
chmod +x suite/flip.sh
cat >suite/suite.toml <<EOF
name = "outputs"
[[build]]
name = "reference"
command = ["$sstwalk"]
[[build]]
name = "flipped"
command = ["./flip.sh"]
[[case]]
name = "example"
inputs = "cases/example"
[[case]]
name = "cut-slot3"
inputs = "cases/cut-slot3"
EOF
sed -i "s|\"./flip.sh\"|\"$work/suite/flip.sh\"|" suite/suite.toml
call suite-baseline suite baseline suite/suite.toml --build reference
call suite-run suite run suite/suite.toml --junit suite/junit.xml
call suite-run.json suite run suite/suite.toml --json
call suite-bad suite run nowhere.toml
# The same runs against fingerprint baselines.
call suite-baseline-fingerprint suite baseline suite/suite.toml --build reference --fingerprint --force
call suite-run-fingerprint suite run suite/suite.toml
call suite-run-fingerprint.json suite run suite/suite.toml --json
# Times, hosts, dates and peak memory differ from run to run, a program's
# digest from build to build.
sed -i -E "s/[0-9.]+ s\\)/T s)/" "$out"/suite-*.out
sed -i -E 's/"(seconds|time|host|started|ended|when|peak_memory_bytes|program_sha256)": *("[^"]*"|[0-9.e+-]+)/"\1": X/g' "$out"/suite-*.out
sed -E 's/(time|timestamp|hostname)="[^"]*"/\1="X"/g' suite/junit.xml >"$out/suite-junit.xml"
echo "$n calls written to $out"
