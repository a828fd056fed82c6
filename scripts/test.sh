#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the tests again
# with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and runs them there.
# Extra arguments go to both ctest runs (for example: -L base). HOV_SANITIZE_PASS=0 skips the
# sanitizer pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -eq 0 ]]; then
  "$root/scripts/setup.sh"
else
  sudo "$root/scripts/setup.sh"
fi
"$root/scripts/build.sh"
(cd "${HOV_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)" "$@")

if [[ ${HOV_SANITIZE_PASS:-1} == 0 ]]; then
  exit 0
fi
sanitize_build=${HOV_SANITIZE_BUILD_DIR:-$root/build-sanitize}
if [[ ! -f $sanitize_build/build.ninja ]]; then
  cmake -S "$root" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHOV_SANITIZE=address,undefined >/dev/null
fi
# An instrumented compile can take more than 2 GB: one job per 3 GB of what is free now, so a
# busy machine slows the build down instead of killing it.
available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
jobs=$((available_kib / (3 * 1024 * 1024)))
((jobs > $(nproc))) && jobs=$(nproc)
((jobs < 1)) && jobs=1
HOV_BUILD_DIR=$sanitize_build HOV_JOBS=$jobs "$root/scripts/build.sh"
cd "$sanitize_build"
# Instrumented frames are several times larger: the deepest nesting the parsers accept needs more
# than the default 8 MB main-thread stack.
ulimit -s 65536 || echo "test.sh: could not raise the stack limit; deep-nesting tests may fail" >&2
ctest --output-on-failure -j "$(nproc)" "$@"
