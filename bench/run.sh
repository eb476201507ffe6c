#!/usr/bin/env bash
# Converts generated images with the Release build and compares each conversion with the
# tight floor (bench/floor.cpp: read the input to its end, write the same output bytes
# into a new file in 1 MiB blocks) and with cat of the input and the output into a file.
# Each design written is then drawn by rastlin-preview, timed the same way: its wall time,
# peak memory and the ratio of its time to rastlin's for that design (pv_s, pv_MiB, pv/rl).
# The same image is converted again with one extra level (--level 21:14) and as one part
# (--part): their wall times and ratios to the plain conversion (lv2_s, lv2/rl, part_s,
# part/rl), and the larger peak memory of the two (form_MiB). Those two designs are drawn by
# the preview too: its times and their ratios to rastlin's time for the same form (pvl_s,
# pvl/lv2, pvp_s, pvp/part), and the larger peak memory of the two (pvf_MiB).
# The images come from bench/genbmp.cpp, but for noise (random pixels, the preview's hardest
# case), which bench/noise.py writes.
# Usage: bench/run.sh [quick]   (quick: smaller images, for a smoke run)
# On two cores: taskset -c 0,1 bench/run.sh
# BENCH_DIR (default /tmp/rastlin-bench) holds the images while they are measured;
# RASTLIN names another program to measure; BEFORE names an earlier build to measure in the
# same turns, e.g. BEFORE=../old/build/rastlin, which adds its time and the ratio to it;
# PREVIEW names another preview program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
dir=${BENCH_DIR:-/tmp/rastlin-bench}
reps=${BENCH_REPS:-7}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTLIN_TESTS=OFF >/dev/null
cmake --build "$build" --target rastlin rastlin-preview genbmp floor -j "$(nproc)" >/dev/null
prog=${RASTLIN:-$build/rastlin}
preview=${PREVIEW:-$build/rastlin-preview}
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

if [ "${1:-}" = quick ]; then
  images="dither:1024:1024 logo:2048:2048 ring:4096:4096 checker:1024:1024 noise:1024:1024 ring:1024:1024 logo:100:100 ring:8192:8192"
else
  images="dither:4096:4096 logo:8192:8192 ring:16384:16384 checker:4096:4096 noise:4096:4096 ring:1024:1024 logo:100:100 ring:32768:32768"
fi

# K runs in a row; prints "wall user sys maxrss_kib", the times divided by K. The file
# named first is removed before each run:
# rewriting a truncated file makes ext4 flush it on close, which would time the file
# system's heuristics rather than the program.
measure() {
  local line target=$1 k=$2
  shift 2
  # What the runs before wrote is on the disk first, so that its write-back does not
  # weigh on this one: a design of 1.45 GB otherwise measured twice as slow after another.
  rm -f "$target"
  sync
  line=$( { TIMEFORMAT='%3R %3U %3S'; time /usr/bin/time -f %M -o "$dir/rss" sh -c '
    k=$1 t=$2; shift 2; i=0
    while [ "$i" -lt "$k" ]; do rm -f "$t"; "$@" >/dev/null || :; i=$((i + 1)); done' \
    sh "$k" "$target" "$@"; } 2>&1 )
  echo "$(awk -v k="$k" -v l="$line" 'BEGIN { split(l, a, " ");
    printf "%.6f %.6f %.6f", a[1] / k, a[2] / k, a[3] / k }') $(tail -n 1 "$dir/rss")"
}

# The one of two "wall ..." lines with the smaller wall time; an empty one loses.
faster() {
  if [ -z "$1" ] || awk -v a="${2%% *}" -v b="${1%% *}" 'BEGIN{exit !(a<b)}'; then
    echo "$2"
  else
    echo "$1"
  fi
}

before=${BEFORE:-}
echo "cores: $(nproc)   program: $prog   preview: $preview${before:+   before: $before}"
printf '%-8s %11s %12s %9s %12s %8s %8s %9s %9s %8s %8s %6s %8s %6s %8s %7s %6s %8s %6s %8s %7s %8s %8s %7s %8s %8s %7s%s\n' \
  image size pixels items out_bytes wall_s cpu_s Mpx/s outMB/s rss_MiB floor_s ratio cat_s ratio \
  pv_s pv_MiB pv/rl lv2_s lv2/rl part_s part/rl form_MiB pvl_s pvl/lv2 pvp_s pvp/part pvf_MiB \
  "${before:+ before_s  ratio}"
for spec in $images; do
  IFS=: read -r kind w h <<<"$spec"
  in="$dir/$kind-$w.bmp"
  out="$dir/$kind-$w.asc"
  # Start-up dominates small images: they are timed 50 runs at a time.
  k=1
  [ $((w * h)) -lt $((1 << 20)) ] && k=50
  if [ "$kind" = noise ]; then
    python3 bench/noise.py "$w" "$h" "$in"
  else
    "$build/genbmp" "$kind" "$w" "$h" "$in"
  fi
  cat "$in" >/dev/null # warm the cache
  $prog "$in" "$dir/ref" 10 26 0 0 >/dev/null || :
  $prog --level 21:14 "$in" "$dir/lv2.asc" 10 26 0 0 >/dev/null || :
  $prog --part "$in" "$dir/part.asc" 10 26 0 0 >/dev/null || :
  # The program and the floors take turns, so that a machine whose speed drifts from one
  # minute to the next weighs on all of them alike.
  best="" fbest="" cbest="" pbest="" bbest="" lbest="" tbest="" plbest="" ptbest=""
  for turn in $(seq "$reps"); do
    # The earlier build goes first in every other turn: whichever runs first writes while
    # the page cache still writes back the floors' output of the turn before.
    if [ -n "$before" ] && [ $((turn % 2)) -eq 0 ]; then
      bbest=$(faster "$bbest" "$(measure "$out" "$k" "$before" "$in" "$out" 10 26 0 0)")
    fi
    best=$(faster "$best" "$(measure "$out" "$k" $prog "$in" "$out" 10 26 0 0)")
    if [ -n "$before" ] && [ $((turn % 2)) -eq 1 ]; then
      bbest=$(faster "$bbest" "$(measure "$out" "$k" "$before" "$in" "$out" 10 26 0 0)")
    fi
    pbest=$(faster "$pbest" "$(measure "$dir/p.svg" "$k" $preview "$out" "$dir/p.svg")")
    lbest=$(faster "$lbest" "$(measure "$dir/form" "$k" $prog --level 21:14 "$in" "$dir/form" 10 26 0 0)")
    tbest=$(faster "$tbest" "$(measure "$dir/form" "$k" $prog --part "$in" "$dir/form" 10 26 0 0)")
    plbest=$(faster "$plbest" "$(measure "$dir/p.svg" "$k" $preview "$dir/lv2.asc" "$dir/p.svg")")
    ptbest=$(faster "$ptbest" "$(measure "$dir/p.svg" "$k" $preview "$dir/part.asc" "$dir/p.svg")")
    fbest=$(faster "$fbest" "$(measure "$dir/floor" "$k" "$build/floor" "$in" "$dir/ref" "$dir/floor")")
    cbest=$(faster "$cbest" "$(measure "$dir/floor" "$k" sh -c 'cat "$1" "$2" > "$3"' sh "$in" "$dir/ref" "$dir/floor")")
  done
  read -r wall user sys rss <<<"$best"
  read -r fwall _ <<<"$fbest"
  read -r cwall _ <<<"$cbest"
  read -r pwall _ _ prss <<<"$pbest"
  read -r lwall _ _ lrss <<<"$lbest"
  read -r twall _ _ trss <<<"$tbest"
  read -r plwall _ _ plrss <<<"$plbest"
  read -r ptwall _ _ ptrss <<<"$ptbest"
  bwall=""
  [ -n "$bbest" ] && read -r bwall _ <<<"$bbest"
  rm -f "$dir/floor" "$dir/ref" "$dir/p.svg" "$dir/form" "$dir/lv2.asc" "$dir/part.asc"
  bytes=$(stat -c %s "$out")
  items=$(grep -c '^QXPOLY' "$out" || true)
  pixels=$((w * h))
  awk -v k="$kind" -v sz="${w}x${h}" -v px="$pixels" -v it="$items" -v ob="$bytes" \
      -v wall="$wall" -v u="$user" -v s="$sys" -v rss="$rss" -v fw="$fwall" -v cw="$cwall" \
      -v pw="$pwall" -v prss="$prss" -v bw="$bwall" -v lw="$lwall" -v tw="$twall" \
      -v frss="$(( lrss > trss ? lrss : trss ))" -v plw="$plwall" -v ptw="$ptwall" \
      -v pfrss="$(( plrss > ptrss ? plrss : ptrss ))" 'BEGIN {
    if (wall <= 0) wall = 0.001; if (fw <= 0) fw = 0.001; if (cw <= 0) cw = 0.001;
    if (lw <= 0) lw = 0.001; if (tw <= 0) tw = 0.001;
    printf "%-8s %11s %12d %9d %12d %8.4f %8.4f %9.1f %9.1f %8.2f %8.4f %6.2f %8.4f %6.2f %8.4f %7.2f %6.2f %8.4f %6.2f %8.4f %7.2f %8.2f %8.4f %7.2f %8.4f %8.2f %7.2f",
      k, sz, px, it, ob, wall, u + s, px / wall / 1e6, ob / wall / 1e6, rss / 1024, fw, wall / fw,
      cw, wall / cw, pw, prss / 1024, pw / wall, lw, lw / wall, tw, tw / wall, frss / 1024,
      plw, plw / lw, ptw, ptw / tw, pfrss / 1024
    if (bw != "") { if (bw <= 0) bw = 0.001; printf " %8.4f %6.2f", bw, wall / bw }
    printf "\n" }'
  rm -f "$in" "$out"
done

# The widest rows: one row of 2^31 - 1 pixels, and one of biWidth -1 (2^32 - 1), in sparse
# files that end after 64 MiB of pixels, so the runs end with "Error reading file.".
for w in 2147483647 4294967295; do
  "$build/genbmp" wide "$w" $((64 << 20)) "$dir/wide.bmp"
  read -r wall _ _ rss <<<"$(measure "$dir/wide.asc" 1 $prog "$dir/wide.bmp" "$dir/wide.asc" 1 1 0 0)"
  awk -v w="$w" -v wall="$wall" -v rss="$rss" \
    'BEGIN { printf "widest row %10s px: %.3f s, peak RSS %.2f MiB\n", w, wall, rss / 1024 }'
  rm -f "$dir/wide.bmp" "$dir/wide.asc"
done
