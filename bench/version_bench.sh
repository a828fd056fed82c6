#!/usr/bin/env bash
# Measures what "hov --version" costs: wall time and peak resident memory over a number of runs,
# plus the threads and files the process touched (there should be none beyond the executable and
# its shared libraries). Usage: bench/version_bench.sh [path/to/hov] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hov=${1:-$root/build/bin/hov}
runs=${2:-200}
[[ -x $hov ]] || { echo "no executable at $hov" >&2; exit 1; }

start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do "$hov" --version >/dev/null; done
end=$(date +%s%N)
echo "wall per run: $(( (end - start) / runs / 1000 )) us (over $runs runs)"

/usr/bin/time -v "$hov" --version 2>&1 >/dev/null |
  grep -E "Maximum resident set size|Elapsed \(wall clock\)" | sed 's/^\s*/  /'

if command -v strace >/dev/null; then
  echo "threads started: $(strace -f -e trace=clone,clone3 "$hov" --version 2>&1 >/dev/null |
    grep -c -E '^(clone|clone3)\(' || true)"
  echo "files opened (excluding shared libraries):"
  strace -e trace=open,openat "$hov" --version 2>&1 >/dev/null |
    grep -v -E '\.so|ld\.so|ENOENT|\+\+\+' | sed 's/^/  /' || true
fi
