#!/usr/bin/env bash
# Shapes against strokes: for each generated image, the runs a trace hands over and the
# shapes (holes, corners) a shape trace does, the better of three wall times of each and
# the peak memory of each in a process of its own, both through the library's face
# (bench/shapes.cpp); then the whole conversion by rastlin, six arguments against --shapes,
# the best of five wall times each, the design's items and the shapes' peak memory. Last a 32768 x 32768 frame round noise that touches it (a region open
# to the last row, the most the shapes hold), generated for the run and removed after it.
# BENCH_OUT=/dev/null converts into it instead of a file, so that the page cache's writeback
# of one run's output does not slow the next (the items column is then not counted).
# Usage: bench/shapes.sh [quick]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
dir=${BENCH_DIR:-/tmp/rastlin-bench-shapes}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTLIN_TESTS=OFF >/dev/null
cmake --build "$build" --target shapes genbmp rastlin -j 4 >/dev/null
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
if [ "${1:-}" = quick ]; then
  images="logo:2048:2048 ring:4096:4096 dither:1024:1024 checker:1024:1024 framed:4096:4096"
else
  images="logo:8192:8192 ring:16384:16384 dither:4096:4096 checker:4096:4096 framed:32768:32768"
fi
best() { # mode file: the better of three wall times
  local b=""
  for _ in 1 2 3; do
    t=$("$build/shapes" "$2" "$1" | sed 's/.* in \([0-9.]*\) s.*/\1/')
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN{exit !(a<b)}'; then b=$t; fi
  done
  echo "$b"
}
rss() { /usr/bin/time -f %M "$build/shapes" "$2" "$1" 2>&1 >/dev/null | tail -n 1; }
convert() { # file [--shapes]: the best of five wall times (to the millisecond), then the peak
  # memory, items
  local b="" t m
  local out=${BENCH_OUT:-$dir/out.asc}
  for _ in 1 2 3 4 5; do
    [ -n "${BENCH_OUT:-}" ] || rm -f "$out"
    t=$( { TIMEFORMAT=%R; time /usr/bin/time -o "$dir/mem" -f %M "$build/rastlin" ${2:-} "$1" \
      "$out" 10 1 0 0 >/dev/null; } 2>&1 | tail -n 1)
    t="$t $(tail -n 1 "$dir/mem")"
    if [ -z "$b" ] || awk -v a="${t%% *}" -v b="${b%% *}" 'BEGIN{exit !(a<b)}'; then b=$t; fi
  done
  if [ -n "${BENCH_OUT:-}" ]; then
    echo "$b -"
  else
    echo "$b $(grep -c '^QXPOLY' "$out")"
    rm -f "$out"
  fi
}
printf '%-8s %11s %10s %9s %8s %11s %8s %8s %7s %8s %8s %9s %9s %7s %9s\n' image size runs shapes holes corners \
  runs_s shapes_s ratio runs_MiB shp_MiB strokes_s shapes_s ratio shp_MiB
for spec in $images; do
  IFS=: read -r kind w h <<<"$spec"
  in="$dir/$kind-$w.bmp"
  "$build/genbmp" "$kind" "$w" "$h" "$in"
  runs=$("$build/shapes" "$in" runs | awk '{print $2}')
  read -r shapes holes corners < <("$build/shapes" "$in" shapes | awk '{print $2, $4, $6}')
  rt=$(best runs "$in")
  st=$(best shapes "$in")
  read -r cs _ _ < <(convert "$in")
  read -r cf cm _ < <(convert "$in" --shapes)
  printf '%-8s %11s %10s %9s %8s %11s %8.3f %8.3f %7.2f %8.1f %8.1f %9.3f %9.3f %7.2f %9.1f\n' "$kind" "${w}x$h" "$runs" \
    "$shapes" "$holes" "$corners" "$rt" "$st" "$(awk -v a="$st" -v b="$rt" 'BEGIN{print a/b}')" \
    "$(awk -v k="$(rss runs "$in")" 'BEGIN{print k/1024}')" \
    "$(awk -v k="$(rss shapes "$in")" 'BEGIN{print k/1024}')" "$cs" "$cf" \
    "$(awk -v a="$cf" -v b="$cs" 'BEGIN{print a/b}')" "$(awk -v k="$cm" 'BEGIN{print k/1024}')"
  rm -f "$in"
done
