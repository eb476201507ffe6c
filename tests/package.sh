#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package; checks that both hold the
# two programs, stripped, their gzipped manual pages, the copyright file, the README and the
# example the manual page names and, where the build was given one, the browser page with a
# desktop entry that opens it; that the package depends on what the programs load and that
# lintian finds nothing in the shipped (static) package, even at its pedantic level, but
# what is overridden with a reason (an error, in the sanitizer builds' packages). Exit 77
# (skipped) where dpkg-deb is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "$*"
  exit 1
}

page=$(sed -n 's/^RASTLIN_PAGE:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
p=$tmp/prefix
for f in bin/rastlin bin/rastlin-preview share/man/man1/rastlin.1.gz \
  share/man/man1/rastlin-preview.1.gz share/doc/rastlin/copyright share/doc/rastlin/changelog.gz \
  share/doc/rastlin/README.md.gz share/doc/rastlin/logo.bmp; do
  test -f "$p/$f" || fail "install lacks $f"
done
for prog in "$p"/bin/*; do
  test -f "$p/share/man/man1/$(basename "$prog").1.gz" || fail "$(basename "$prog") has no manual page"
done
for gz in "$p"/share/man/man1/*; do
  [[ $gz == *.gz ]] || fail "manual page $(basename "$gz") is not gzipped"
  gzip -t "$gz" || fail "$(basename "$gz") is not a whole gzip file"
  # Bytes 4 to 7 hold the time stamp; Debian wants none, so that rebuilds give the same bytes.
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' \n')" = 00000000 ] || fail "$(basename "$gz") carries a time stamp"
done
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$p/share/doc/rastlin/copyright" || fail "copyright is not in Debian's machine-readable format"
grep -q 'The MIT licence' "$p/share/doc/rastlin/copyright" || fail "copyright does not name the MIT licence"
grep -q 'Copyright (c) 2026 The RASTLIN developers' "$(dirname "$0")/../LICENSE" ||
  fail "LICENSE does not name the copyright holder"
# The recipes for a bitmap, as the README and the Windows documents give them.
for want in 'magick in.bmp \-negate \-type bilevel BMP3:out.bmp' 'Colors > Invert' \
  'Image > Mode > Indexed' 'Do not write color space information' 'Invert color' 'Monochrome Bitmap'; do
  grep -qF -- "$want" "$(dirname "$0")/../man/rastlin.1" || fail "the manual page does not say: $want"
done
if command -v man >/dev/null; then
  MANPAGER="cat" man -l "$p/share/man/man1/rastlin.1.gz" 2>/dev/null | grep -q "PREPARING A BITMAP" ||
    fail "manual page does not render"
  for name in rastlin rastlin-preview; do
    [ "$(MANPATH=$p/share/man man -w "$name" 2>/dev/null)" = "$p/share/man/man1/$name.1.gz" ] ||
      fail "man $name does not find its page"
  done
fi
# The manual's recipe for a bitmap saved with black as colour 0, as paint programs save one:
# ImageMagick writes its own bilevel BMP that way, and the recipe must give back the design of
# the bundled example, whose black is colour 1.
recipe=$(sed -n 's/^magick in\.bmp \(.*\) BMP3:out\.bmp$/\1/p' "$(dirname "$0")/../man/rastlin.1" | sed 's/\\-/-/g')
[ -n "$recipe" ] || fail "the manual gives no ImageMagick recipe for inverting a bitmap"
im=$(command -v magick || command -v convert || true)
if [ -n "$im" ]; then
  example=$(dirname "$0")/../examples/logo.bmp
  "$im" "$example" -type bilevel BMP3:"$tmp/paint.bmp"
  [ "$(od -An -tx1 -j54 -N3 "$tmp/paint.bmp" | tr -d ' ')" = 000000 ] ||
    fail "ImageMagick did not write black as colour 0"
  # shellcheck disable=SC2086 # the recipe's words are separate arguments
  "$im" "$tmp/paint.bmp" $recipe BMP3:"$tmp/out.bmp"
  for f in paint out; do "$p/bin/rastlin" "$tmp/$f.bmp" "$tmp/$f.asc" 10 26 0 0 >/dev/null; done
  "$p/bin/rastlin" "$example" "$tmp/logo.asc" 10 26 0 0 >/dev/null
  ! cmp -s "$tmp/paint.asc" "$tmp/logo.asc" || fail "the colour-0 bitmap does not come out as its negative"
  cmp -s "$tmp/out.asc" "$tmp/logo.asc" || fail "the manual's recipe ($recipe) does not draw the dark pixels"
else
  echo "The manual's ImageMagick recipe is not tried: apt-get install -y --no-install-recommends imagemagick"
fi
gzip -dc "$p/share/doc/rastlin/README.md.gz" | cmp -s - "$(dirname "$0")/../README.md" ||
  fail "share/doc/rastlin/README.md.gz is not the README"
cmp -s "$p/share/doc/rastlin/logo.bmp" "$(dirname "$0")/../examples/logo.bmp" ||
  fail "share/doc/rastlin/logo.bmp is not the example"
if [ -n "$page" ]; then
  test -f "$page" || fail "the browser page $page is gone: make package builds it again"
  cmp -s "$page" "$p/share/rastlin/rastlin.html" || fail "install lacks the browser page $page"
  desktop=$p/share/applications/rastlin.desktop
  test -f "$desktop" || fail "install lacks the desktop entry"
  grep -qx 'Exec=xdg-open /usr/share/rastlin/rastlin.html' "$desktop" ||
    fail "the desktop entry does not open the installed page with the desktop's browser"
  grep -qx 'Icon=rastlin' "$desktop" && test -f "$p/share/icons/hicolor/scalable/apps/rastlin.svg" ||
    fail "the desktop entry's icon is not installed"
  python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$p/share/icons/hicolor/scalable/apps/rastlin.svg" || fail "the icon is no SVG"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate finds fault with the desktop entry"
  fi
else
  echo "The browser page is not in this build's package: make package builds and adds it"
fi

command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found"; exit 77; }
# Dynamic programs (the sanitizer builds) get their Depends from dpkg-shlibdeps, which CPack
# runs with file.
if readelf -dW "$p/bin/rastlin" | grep -q '(NEEDED)' &&
  { ! command -v dpkg-shlibdeps >/dev/null || ! command -v file >/dev/null; }; then
  echo "Skipped the package of these dynamic programs: install dpkg-shlibdeps and file with:" \
    "apt-get install -y --no-install-recommends dpkg-dev file"
  exit 77
fi
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$tmp"/*.deb)
contents=$(dpkg-deb -c "$deb")
want=(./usr/bin/rastlin ./usr/bin/rastlin-preview ./usr/share/man/man1/rastlin.1.gz
  ./usr/share/man/man1/rastlin-preview.1.gz ./usr/share/doc/rastlin/copyright
  ./usr/share/doc/rastlin/changelog.gz ./usr/share/doc/rastlin/README.md.gz
  ./usr/share/doc/rastlin/logo.bmp)
[ -z "$page" ] || want+=(./usr/share/rastlin/rastlin.html ./usr/share/applications/rastlin.desktop
  ./usr/share/icons/hicolor/scalable/apps/rastlin.svg)
# Every file the manual page names is in the package.
while read -r named; do
  # The page and its menu entry come with the page alone.
  case $named in /usr/share/rastlin/* | /usr/share/applications/*) [ -n "$page" ] || continue ;; esac
  want+=(".$named")
done < <(grep -oE '/usr/share/[^ ]+' "$(dirname "$0")/../man/rastlin.1" | sed 's/[.,;)]*$//' | sort -u)
for f in "${want[@]}"; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; echo "$contents"; exit 1; }
done
dpkg-deb -f "$deb" Version | grep -qx 1.0.0 || fail "package version is not 1.0.0"

dpkg-deb -x "$deb" "$tmp/root"
needed=
for prog in "$tmp"/root/usr/bin/*; do
  sections=$(readelf -SW "$prog")
  ! grep -qE ' \.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "$(basename "$prog") is not stripped"
  needed+=$(readelf -dW "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1 /p')
done
depends=$(dpkg-deb -f "$deb" Depends)
if [ -z "$needed" ]; then
  [ -z "$depends" ] || fail "the programs are static, yet the package depends on: $depends"
else
  grep -q 'libc6' <<<"$depends" || fail "the programs load $needed, yet the package depends on: $depends"
fi

if command -v lintian >/dev/null; then
  # lintian fails on a tag (overrides aside) and on its own faults alike. The sanitizer
  # builds' programs, never shipped, want the hardening a release has no need of.
  if [ -z "$needed" ]; then
    report=$(lintian --pedantic --info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
      "$deb" 2>&1) || fail "lintian: $report"
    lint="lintian finds nothing at its pedantic level"
  else
    report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || fail "lintian: $report"
    lint="lintian finds no error"
  fi
  # Every override says why.
  overrides=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/rastlin 2>/dev/null || true)
  awk '/^#/ { reason = 1; next } /^rastlin:/ { if (!reason) bad = 1; next } { reason = 0 } END { exit bad }' \
    <<<"$overrides" >/dev/null || fail "a lintian override without its reason: $overrides"
else
  lint="lintian not run: apt-get install -y --no-install-recommends lintian"
  [ "${CI:-}" != true ] || fail "CI must run lintian on the package ($lint)"
fi
echo "package $(basename "$deb") holds the stripped programs, their gzipped pages, the README," \
  "example and copyright file${page:+, the page and its desktop entry}; Depends: ${depends:-nothing}; $lint"
