#!/usr/bin/env bash
# Installs what is missing, builds hov and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -eq 0 ]]; then
  "$root/scripts/setup.sh" >&2
else
  sudo "$root/scripts/setup.sh" >&2
fi
"$root/scripts/build.sh" hov >&2
exec "${HOV_BUILD_DIR:-$root/build}/bin/hov" "$@"
