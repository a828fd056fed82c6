#!/usr/bin/env bash
# Builds hov and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" hov >&2
exec "${HOV_BUILD_DIR:-$root/build}/bin/hov" "$@"
