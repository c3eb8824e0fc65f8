#!/usr/bin/env bash
# Times the HTML page of a suite of 480 runs (20 builds on 24 cases) in
# headless Chromium. suite-page-bench makes the page around one real pair of
# runs: the example run and the same run with every sixth step's sample one
# ulp off (as a build that contracts multiply-adds differs); D builds differ
# so on all 24 cases (24 x D decoded divergences and pictures), the others
# are a mix of every verdict. For each D the page's making and size, then
# the median and largest wall time of $RUNS (default 5) Chromium calls on it:
#   dump-dom     chromium --headless --dump-dom (load, parse, lay out)
#   screenshot   chromium --headless --screenshot at 1400 x 1000 (also paint)
# and the same two on an empty page: the browser's own start.
#
#   bash bench/suite-page.sh [D...]        (default 0 1 2 4)
#   CHROMIUM=chromium-browser RUNS=9 bash bench/suite-page.sh 1
#
# Builds Release into build/bench; works in a temporary directory.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 1 2 4)
runs=${RUNS:-5}
chromium=${CHROMIUM:-chromium}

bench_build sstwalk make-example-inputs suite-page-bench
bench_work
bench_inputs "$work/inputs" >/dev/null
cp -r "$work/inputs" "$work/baseline"
(cd "$work/baseline" && "$sstwalk" >listing.txt 2>report.txt)
cp -r "$work/baseline" "$work/run"
# Each record holds one sample between its 4-byte markers.
/usr/bin/python3 - "$work/run/fort.16" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for at in range(4, len(data), 12 * 6):
    (bits,) = struct.unpack_from("<I", data, at)
    struct.pack_into("<I", data, at, bits + 1)
open(path, "wb").write(data)
PY

browser=("$chromium" --headless --disable-gpu --disable-background-networking --disable-component-update
  --disable-sync --no-first-run --user-data-dir="$work/profile")
[ "$(id -u)" = 0 ] && browser+=(--no-sandbox)  # Chromium refuses to start as root otherwise

echo '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>empty</title></head><body></body></html>' \
  >"$work/empty.html"
open_page() {
  local page=$1
  bench_report "  dump-dom" "${browser[@]}" --dump-dom "file://$page"
  bench_report "  screenshot" "${browser[@]}" --screenshot="$work/shot.png" --window-size=1400,1000 "file://$page"
}

echo "an empty page:"
open_page "$work/empty.html" 2>/dev/null
for d in "${counts[@]}"; do
  printf '%d differing builds: ' "$d"
  "$build/bench/suite-page-bench" "$work/baseline" "$work/run" "$work/inputs" "$work/page.html" "$d"
  open_page "$work/page.html" 2>/dev/null
done
