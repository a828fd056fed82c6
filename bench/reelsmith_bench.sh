#!/usr/bin/env bash
# reelsmith against ffmpeg's own VP9 encoder on the same PNG frames, both as whole processes:
# wall time, CPU time and, for reelsmith, the peak resident memory of the program itself (the
# browser it starts is a separate process and is reported apart).
# Usage: bench/reelsmith_bench.sh [frames] [WxH]   (needs chromium and ffmpeg: scripts/setup.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reelsmith=${REELSMITH:-$root/build/bin/reelsmith}
frames=${1:-120}
size=${2:-1280x720}
[[ -x $reelsmith ]] || { echo "no executable at $reelsmith" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# chromium refuses to run as root with its sandbox on.
printf '#!/bin/sh\nexec %s --no-sandbox "$@"\n' "$(command -v chromium)" > "$work/brisel.sh"
chmod +x "$work/brisel.sh"
ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v "$frames" "$work/f%04d.png"
echo "input: $frames frames of $size PNG, $(du -sh "$work" | cut -f1) in all"

clk=$(getconf CLK_TCK)
count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames \
    -of csv=p=0 "$1"
}

# CPU seconds of a process and all its descendants (the browser and its helpers).
tree_cpu() {
  ps -e -o pid=,ppid=,times= | awk -v root="$1" '
    { parent[$1] = $2; cpu[$1] = $3 }
    END { for (p in parent) { q = p; while (q != "" && q != root && q != 1 && q != 0) q = parent[q];
                              if (q == root) sum += cpu[p] } print sum + 0 }'
}

# reelsmith: its own peak RSS (VmHWM) and CPU from /proc while it runs, and the CPU of the
# browser it started, sampled until the end (so slightly under the true figure).
start=$(date +%s%N)
cat "$work"/f*.png | BRISEL_PATH=$work/brisel.sh "$reelsmith" > "$work/out.webm" &
pid=$!
hwm=0 cpu=0 browser_cpu=0 n=0
while kill -0 "$pid" 2>/dev/null; do
  if h=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null) && [[ -n $h ]]; then hwm=$h; fi
  if s=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) && [[ -n $s ]]; then cpu=$s; fi
  if (( n++ % 10 == 0 )); then t=$(tree_cpu "$pid") && (( t > browser_cpu )) && browser_cpu=$t; fi
  sleep 0.02
done
wait "$pid"
end=$(date +%s%N)
wall_ms=$(( (end - start) / 1000000 ))
echo "reelsmith: wall ${wall_ms} ms ($(( wall_ms * 1000 / frames )) us/frame)," \
  "own CPU $(( cpu * 1000 / clk )) ms, own peak RSS $(( hwm / 1024 )) MiB," \
  "output $(stat -c %s "$work/out.webm") bytes, $(count_frames "$work/out.webm")"
echo "  browser CPU (sampled): about ${browser_cpu} s"

start=$(date +%s%N)
/usr/bin/time -f "%U %S %M" -o "$work/ff.time" sh -c \
  "cat '$work'/f*.png | ffmpeg -v error -f image2pipe -i - -c:v libvpx-vp9 -deadline realtime -y '$work/ff.webm'"
end=$(date +%s%N)
wall_ms=$(( (end - start) / 1000000 ))
read -r u s m < "$work/ff.time"
echo "ffmpeg:    wall ${wall_ms} ms ($(( wall_ms * 1000 / frames )) us/frame), CPU ${u}+${s} s," \
  "peak RSS $(( m / 1024 )) MiB, output $(stat -c %s "$work/ff.webm") bytes, $(count_frames "$work/ff.webm")"
