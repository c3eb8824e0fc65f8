#!/usr/bin/env bash
# Builds sstwalk, writes fresh example inputs into example/ (ignored by git),
# runs sstwalk there and says where its outputs are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/setup.sh run
cmake --preset run >/dev/null
cmake --build --preset run --target sstwalk sstkit make-example-inputs >/dev/null

rm -rf example
./build/default/tools/make-example-inputs example
cd example
status=0
../build/default/src/runtime/sstwalk >listing.txt 2>report.txt || status=$?

records=$(( $(stat -c %s fort.16 2>/dev/null || echo 0) / 12 ))
echo "sstwalk ended with status $status"
echo "listing:     $root/example/listing.txt ($(wc -l <listing.txt) lines)"
echo "record file: $root/example/fort.16 ($records records of 12 bytes)"
if [ -s report.txt ]; then
  echo "failure report: $root/example/report.txt"
  cat report.txt
fi
exit "$status"
