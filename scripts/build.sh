#!/usr/bin/env bash
# Configures (once) and builds the tree into build/. Extra arguments are ninja targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HOV_BUILD_DIR:-$root/build}
export CCACHE_BASEDIR=$root
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/hov-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# Files compiled with the precompiled schema header stay cacheable only with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j "${HOV_JOBS:-$(nproc)}" "$@"
