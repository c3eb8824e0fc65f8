#!/usr/bin/env bash
# Installs what is missing (tools/setup.sh), then configures, builds and runs
# every test through the default CMake workflow (build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake --workflow --preset default
