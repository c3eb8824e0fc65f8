#!/usr/bin/env bash
# Installs the Debian packages that are missing for one of two uses:
#   bash tools/setup.sh run    building and running sstwalk and sstkit
#   bash tools/setup.sh test   the above, and what the tests and benchmarks add
# (no argument means run). As root it runs apt-get update and apt-get install;
# otherwise it prints the one install line to run and stops with status 1.
set -euo pipefail

use=${1:-run}

# Building sstwalk and sstkit, and running them: for each library the one
# Debian package that carries its headers. libplplot-dev is the only package
# with PLplot's headers, and it depends on PLplot's Qt and wxWidgets bindings
# (and so on Qt and wxWidgets); no smaller package provides them.
run_packages=(
  cmake g++ make pkg-config
  libcli11-dev nlohmann-json3-dev          # sstkit: command line and JSON
  libnetcdf-dev libudunits2-dev            # sstkit: netCDF files and their units
  libplplot-dev plplot-driver-cairo        # sstkit plot: PLplot, PNG and PDF output
  fonts-dejavu-core                        # sstkit plot: the text of the pictures
  libtomlplusplus-dev                      # sstkit suite: the suite file
  libssl-dev                               # sstkit: SHA-256 digests (libcrypto)
)

# What the tests and benchmarks add.
test_packages=(
  libgtest-dev libbenchmark-dev            # tests and benchmarks
  netcdf-bin cdo                           # real clients in the tests: ncdump, cdo
  python3 python3-xarray python3-netcdf4   # and xarray
  python3-jsonschema python3-junitparser   # the JSON documents and JUnit files, read back
  groff-base                               # the man pages, formatted by groff
  dpkg-dev                                 # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies
  chromium                                 # sstkit suite's page, loaded in a browser
  slurm-wlm munge                          # sstkit suite on a one-node Slurm cluster
  g++-aarch64-linux-gnu qemu-user googletest # the aarch64 cross build, run under qemu-aarch64
)

case "$use" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash tools/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
