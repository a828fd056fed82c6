#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Extra arguments go to ctest (for example: -L base).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -eq 0 ]]; then
  "$root/scripts/setup.sh"
else
  sudo "$root/scripts/setup.sh"
fi
"$root/scripts/build.sh"
cd "${HOV_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
