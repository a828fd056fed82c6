#!/usr/bin/env bash
# What starting hov costs, measured on whole processes: "hov --version" against /bin/true over
# many interleaved runs, peak memory, the shared libraries loaded, the binary's size, the
# dynamic linker's share of the run, and the threads and files --version touches.
#
#   bench/startup_bench.sh [path/to/hov] [runs]
#
# Targets: within 1.5 ms of /bin/true, under 8 MiB peak, under 80 MB on disk, dynamic linker
# under 10% of the run. Wall times move with the machine's load, which is printed first; compare
# medians taken on an idle machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HOV_BUILD_DIR:-$root/build}
hov=${1:-$build/bin/hov}
runs=${2:-1000}
probe=$build/bin/hov_bench_startup_probe
[[ -x $hov ]] || { echo "no executable at $hov (scripts/build.sh hov)" >&2; exit 1; }
[[ -x $probe ]] || {
  echo "no probe at $probe (scripts/build.sh hov_bench_startup_probe)" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# median <file> <column>: the median of one column of numbers.
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mean() { cut -d' ' -f"$2" "$1" | awk '{ s += $1 } END { printf "%.0f\n", s / NR }'; }
max() { cut -d' ' -f"$2" "$1" | sort -n | tail -1; }
us() { awk -v ns="$1" 'BEGIN { printf "%.0f us", ns / 1000 }'; }

echo "hov: $hov"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

# Interleaved batches, so a change in load hits both programs alike.
batch=50
for ((done = 0; done < runs; done += batch)); do
  "$probe" run "$batch" /bin/true >>"$tmp/true"
  "$probe" run "$batch" "$hov" --version >>"$tmp/hov"
done
true_median=$(median "$tmp/true" 1)
hov_median=$(median "$tmp/hov" 1)
echo
echo "wall time per run ($(wc -l <"$tmp/hov") runs each):"
printf '  %-16s median %9s   mean %9s\n' "/bin/true" "$(us "$true_median")" \
  "$(us "$(mean "$tmp/true" 1)")"
printf '  %-16s median %9s   mean %9s\n' "hov --version" "$(us "$hov_median")" \
  "$(us "$(mean "$tmp/hov" 1)")"
printf '  %-16s median %9s   (target: under 1500 us)\n' "difference" \
  "$(us $((hov_median - true_median)))"

echo
echo "peak resident memory (largest over the runs; includes what the launching process had"
echo "mapped before exec, as /bin/true shows):"
awk -v t="$(max "$tmp/true" 2)" -v h="$(max "$tmp/hov" 2)" 'BEGIN {
  printf "  /bin/true        %.1f MiB\n  hov --version    %.1f MiB   (target: under 8 MiB)\n",
         t / 1024, h / 1024 }'

size=$(stat -c %s "$hov")
awk -v b="$size" 'BEGIN { printf "\nbinary size: %.1f MB (%d bytes; target: under 80 MB)\n", b / 1e6, b }'

mapfile -t libs < <(ldd "$hov" | awk '$1 !~ /^linux-vdso/ { print $1 }')
echo
echo "shared libraries loaded (ldd): ${#libs[@]}: ${libs[*]}"
report=$(dirname "$hov")/../link-reports/$(basename "$hov").txt
if [[ -f $report ]]; then
  echo "  link report ($report):"
  echo "    static: $(grep -c '^static ' "$report" || true), shared: $(grep -c '^shared ' "$report" || true)"
  grep '^shared ' "$report" | sed 's/^/    /' || true
fi

# The dynamic linker counts in time-stamp counter ticks.
hz=$("$probe" tsc-hz)
for ((i = 0; i < 200; i++)); do
  LD_DEBUG=statistics "$hov" --version 2>&1 >/dev/null |
    sed -n 's/.*total startup time in dynamic loader: \([0-9]*\) cycles.*/\1/p'
done >"$tmp/loader"
loader_cycles=$(median "$tmp/loader" 1)
echo
awk -v c="$loader_cycles" -v hz="$hz" -v wall="$hov_median" 'BEGIN {
  ns = c / hz * 1e9
  printf "dynamic linker: median %d cycles at %.2f GHz = %.0f us, %.1f%% of the median run " \
         "(target: under 10%%)\n", c, hz / 1e9, ns / 1000, 100 * ns / wall }'

if command -v strace >/dev/null; then
  strace -f -qq -o "$tmp/strace" -e trace=clone,clone3,fork,vfork,open,openat \
    "$hov" --version >/dev/null
  echo
  echo "threads and processes started by --version: $(grep -c -E 'clone3?\(|fork\(' \
    "$tmp/strace" || true)"
  echo "files opened by --version other than by the dynamic linker:"
  grep -E 'open(at)?\(' "$tmp/strace" | grep -v -E '"/etc/ld\.so\.cache"|\.so(\.[0-9.]+)?"' |
    sed 's/^/  /' || echo "  none"
fi
