#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package; checks that both hold the
# two programs and the manual page. Exit 77 (skipped) where dpkg-deb is missing.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/rastlin bin/rastlin-preview share/man/man1/rastlin.1; do
  test -f "$tmp/prefix/$f" || { echo "install lacks $f"; exit 1; }
done
if command -v man >/dev/null; then
  MANPAGER=cat man -l "$tmp/prefix/share/man/man1/rastlin.1" 2>/dev/null | grep -q "PREPARING A BITMAP" \
    || { echo "manual page does not render"; exit 1; }
fi

command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found"; exit 77; }
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$tmp"/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/rastlin ./usr/bin/rastlin-preview ./usr/share/man/man1/rastlin.1; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; echo "$contents"; exit 1; }
done
dpkg-deb -f "$deb" Version | grep -qx 1.0.0 || { echo "package version is not 1.0.0"; exit 1; }
echo "package $(basename "$deb") holds the programs and the manual page"
