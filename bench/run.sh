#!/usr/bin/env bash
# Converts generated images with the Release build and compares each conversion with the
# floor no converter can beat: cat of the same input and the produced output into a file.
# Usage: bench/run.sh [quick]   (quick: smaller images, for a smoke run)
# BENCH_DIR (default /tmp/rastlin-bench) holds the images while they are measured.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-build-bench}
dir=${BENCH_DIR:-/tmp/rastlin-bench}
reps=${BENCH_REPS:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTLIN_TESTS=OFF >/dev/null
cmake --build "$build" --target rastlin genbmp -j "$(nproc)" >/dev/null
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

if [ "${1:-}" = quick ]; then
  images="dither:1024:1024 logo:2048:2048 ring:4096:4096 checker:1024:1024 ring:1024:1024 ring:8192:8192"
else
  images="dither:4096:4096 logo:8192:8192 ring:16384:16384 checker:4096:4096 ring:1024:1024 ring:32768:32768"
fi

# best-of-N wall time; prints "wall user sys maxrss_kib" of the fastest run. The file
# named first is removed before each run: rewriting a truncated file makes ext4 flush it
# on close, which would time the file system's heuristics rather than the program.
measure() {
  local best="" line target=$1
  shift
  for _ in $(seq "$reps"); do
    rm -f "$target"
    line=$( { TIMEFORMAT='%3R %3U %3S'; time /usr/bin/time -f %M -o "$dir/rss" "$@" >/dev/null; } 2>&1 )
    line="$line $(cat "$dir/rss")"
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then
      best=$line
    fi
  done
  echo "$best"
}

printf '%-8s %11s %12s %9s %12s %8s %8s %9s %9s %8s %8s %6s\n' \
  image size pixels items out_bytes wall_s cpu_s Mpx/s outMB/s rss_MiB floor_s ratio
for spec in $images; do
  IFS=: read -r kind w h <<<"$spec"
  in="$dir/$kind-$w.bmp"
  out="$dir/$kind-$w.asc"
  "$build/genbmp" "$kind" "$w" "$h" "$in"
  cat "$in" >/dev/null # warm the cache
  read -r wall user sys rss <<<"$(measure "$out" "$build/rastlin" "$in" "$out" 10 26 0 0)"
  read -r fwall _ <<<"$(measure "$dir/floor" sh -c 'cat "$1" "$2" > "$3"' sh "$in" "$out" "$dir/floor")"
  rm -f "$dir/floor"
  bytes=$(stat -c %s "$out")
  items=$(grep -c '^QXPOLY' "$out" || true)
  pixels=$((w * h))
  awk -v k="$kind" -v sz="${w}x${h}" -v px="$pixels" -v it="$items" -v ob="$bytes" \
      -v wall="$wall" -v u="$user" -v s="$sys" -v rss="$rss" -v fw="$fwall" 'BEGIN {
    if (wall <= 0) wall = 0.001; if (fw <= 0) fw = 0.001;
    printf "%-8s %11s %12d %9d %12d %8.3f %8.3f %9.1f %9.1f %8.2f %8.3f %6.2f\n",
      k, sz, px, it, ob, wall, u + s, px / wall / 1e6, ob / wall / 1e6, rss / 1024, fw, wall / fw }'
  rm -f "$in" "$out"
done
