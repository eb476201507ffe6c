#!/usr/bin/env bash
# Builds the Windows ZIP and checks it: the files a Windows user gets, stripped console
# programs that need no DLL beyond those Windows ships, each with its icon, manifest and
# version, the browser page and a Windows manual, a CR LF README, batch file and licence
# file with the notices of what the programs and the page carry, and the zipped program
# converting the zipped example to the Linux build's bytes under Wine.
set -euo pipefail
win=$1 linux_rastlin=$2 version=$3
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$tmp" && cpack -G ZIP --config "$win/CPackConfig.cmake" >/dev/null)
name=rastlin-$version-win64
zip=$tmp/$name.zip
test -f "$zip" || { echo "no $name.zip"; ls "$tmp"; exit 1; }
mkdir "$tmp/x"
(cd "$tmp/x" && python3 -m zipfile -e "$zip" .)
dir=$tmp/x/$name
for f in rastlin.exe rastlin-preview.exe README.txt manual.html rastlin-page.html logo.bmp \
  convert-all.bat LICENSE.txt; do
  test -s "$dir/$f" || fail "package lacks $f"
done
extra=$(cd "$dir" && ls | grep -vxE 'rastlin(-preview)?\.exe|README\.txt|manual\.html|rastlin-page\.html|logo\.bmp|convert-all\.bat|LICENSE\.txt' || true)
[ -z "$extra" ] || fail "package holds more than it should: $extra"

for exe in rastlin.exe rastlin-preview.exe; do
  headers=$(x86_64-w64-mingw32-objdump -p "$dir/$exe")
  grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "$exe is no console program"
  dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
  for d in $dlls; do
    case $d in
      kernel32.dll | msvcrt.dll | shell32.dll) ;;
      *) fail "$exe needs $d" ;;
    esac
  done
  # Windows 7 has none of these; a newer runtime calling one would stop the program there.
  for late in GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 WaitOnAddress WakeByAddressSingle \
    WakeByAddressAll GetCurrentThreadStackLimits SetThreadDescription GetThreadDescription \
    PrefetchVirtualMemory GetOverlappedResultEx CreateFileMappingFromApp GetSystemCpuSetInformation; do
    if grep -qE "[[:space:]]$late\$" <<<"$headers"; then fail "$exe needs $late, which Windows 7 lacks"; fi
  done
  if x86_64-w64-mingw32-objdump -h "$dir/$exe" | grep -q '\.debug'; then
    fail "$exe is not stripped"
  fi
  if [ "$(x86_64-w64-mingw32-nm "$dir/$exe" 2>/dev/null | wc -l)" -ne 0 ]; then
    fail "$exe keeps its symbols"
  fi

  # What Explorer's Details tab, the taskbar and the program loader read.
  rc=$(x86_64-w64-mingw32-windres -i "$dir/$exe" -O rc)
  IFS=. read -r major minor patch <<<"$version"
  for want in "1 VERSIONINFO" "FILEVERSION $major, $minor, $patch, 0" \
    "PRODUCTVERSION $major, $minor, $patch, 0" 'VALUE "ProductName", "RASTLIN"' \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"OriginalFilename\", \"$exe\"" 'VALUE "CompanyName", "The RASTLIN developers"' \
    'VALUE "FileDescription", "RASTLIN' 'VALUE "LegalCopyright", "Copyright (C) The RASTLIN developers. MIT License."' \
    "1 14 /* RT_GROUP_ICON */" "1 24 /* RT_MANIFEST */" 'requestedExecutionLevel level=""asInvoker""' \
    '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
    grep -qF -- "$want" <<<"$rc" || fail "$exe lacks in its resources: $want"
  done
  # The icon Explorer draws is the one made in windows/.
  icons=$(grep -c '/\* RT_ICON \*/' <<<"$rc")
  [ "$icons" -eq 5 ] || fail "$exe has $icons icon images, not the 5 of windows/rastlin.ico"
  # The manifest parses as XML: a broken one stops Windows from starting the program.
  x86_64-w64-mingw32-windres -i "$dir/$exe" -O res -o "$tmp/res"
  python3 - "$tmp/res" <<'PY' || fail "$exe has a manifest that is no XML"
import sys, xml.dom.minidom
d = open(sys.argv[1], "rb").read()
start = d.index(b"<?xml")
xml.dom.minidom.parseString(d[start:d.index(b"</assembly>", start) + len(b"</assembly>")])
PY
done

for f in README.txt convert-all.bat LICENSE.txt; do
  # Every line, the last included: cmd finds a batch file's labels only so.
  if grep -qv $'\r$' "$dir/$f"; then fail "$f has a line that does not end in CR LF"; fi
  if grep -qP '[^\x00-\x7f]' "$dir/$f"; then fail "$f is not plain ASCII (Notepad's guess)"; fi
done
# The batch advice, the recipes for a bitmap and what the user needs to know about names,
# the PATH and SmartScreen, the same in the README and the manual.
advice=('if errorlevel 1 (echo %%f failed) else if not errorlevel 0 echo %%f failed' 9009
  'chcp 65001' 'convert-all.bat' "ErrorActionPreference = 'Stop'"
  "rastlin --threshold=auto \$_.Name (\$_.BaseName + '.asc') 10 26 0 0 | Out-Null"
  'Edit environment variables for your account' 'SmartScreen' 'Unblock'
  'magick in.bmp -negate -type bilevel BMP3:out.bmp'
  'magick logo.png -threshold 50% -negate -type bilevel BMP3:logo.bmp'
  'rastlin --invert in.bmp out.asc 10 26 0 0' 'rastlin --threshold=127 logo.png logo.asc 10 26 0 0'
  'Colors > Invert' 'Image > Mode > Indexed' 'Use black and white (1-bit) palette'
  'Do not write color space information' 'Invert color' 'Monochrome Bitmap'
  'Swapped names' 'replaced without asking')
for want in 'File > Import' rastlin-page.html manual.html 'type cmd' 'Windows 11 on ARM' \
  "rastlin-$version-win64" "${advice[@]}"; do
  grep -qF -- "$want" "$dir/README.txt" || fail "README.txt does not say: $want"
done
for want in "${advice[@]}"; do
  grep -qF -- "$want" "$src/README.md" || fail "README.md does not say, as README.txt does: $want"
done
for want in MinGW-w64 winpthreads Emscripten; do
  grep -qF -- "$want" "$dir/README.txt" || fail "README.txt does not name $want as in LICENSE.txt"
done
# Ours, then the notices of the runtime and threads library linked into the programs, and
# of Emscripten's runtime and libraries in the page, as their licences ask.
for want in 'MIT License' 'Copyright (c) 2026 The RASTLIN developers' 'mingw-w64 project' \
  'winpthreads' 'Lockless Inc.' 'Lucent Technologies' 'David M. Gay' 'GCC Runtime Library Exception' \
  'The Emscripten Authors' 'Rich Felker' 'dlmalloc' 'LLVM Exceptions'; do
  grep -qF -- "$want" "$dir/LICENSE.txt" || fail "LICENSE.txt does not carry: $want"
done

# (Without -type bilevel, ImageMagick negates a 1-bit BMP's palette and keeps its bits,
# which rastlin draws as before.)

# The manual: Windows matter only, every message the program can print, nothing outside.
man=$dir/manual.html
grep -qF "<title>RASTLIN $version for Windows" "$man" || fail "manual.html is no manual"
for want in '%ERRORLEVEL%' '$LASTEXITCODE' '>-1</td>' '>-2</td>' '>-3</td>' \
  'Not Windows 3.0 format!' 'Not a black and white (1 bit per pixel) image!' \
  'Unable to open input file &lt;NAME&gt;.' 'Unable to open output file &lt;NAME&gt;.' \
  'Not enough memory.' 'Bitmap rows are shorter than the image width needs.' \
  'Error reading file.' 'Error writing file.' '.\rastlin' rastlin-page.html "${advice[@]}"; do
  # The manual's text as it reads in the browser.
  sed -e 's/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g' "$man" | grep -qF -- "$want" ||
    grep -qF -- "$want" "$man" || fail "manual.html does not say: $want"
done
for unix in '/dev/' 'atoi' '(255)' '(254)' '(253)' 'README.md' 'man page' 'SEE ALSO' '2>&1'; do
  if grep -qF -- "$unix" "$man"; then fail "manual.html speaks of $unix"; fi
done
links=$(grep -oE '(href|src)="[^"#][^"]*"' "$man" || true)
[ -z "$links" ] || fail "manual.html points outside itself: $links"

# The page is the one make web built.
page=$(sed -n 's/^RASTLIN_PAGE:FILEPATH=//p' "$win/CMakeCache.txt")
cmp -s "$dir/rastlin-page.html" "$page" || fail "rastlin-page.html is not $page"
grep -q '<title>RASTLIN' "$dir/rastlin-page.html" || fail "rastlin-page.html is no RASTLIN page"
cmp -s "$dir/logo.bmp" "$src/examples/logo.bmp" || fail "logo.bmp differs"

# Wine now and then loses a start beside other starts: status 1 with nothing written.
for try in 1 2 3; do
  out=$(cd "$dir" && wine rastlin.exe logo.bmp logo.asc 10 26 0 0) && break
  st=$?
  [ "$st" -eq 1 ] && [ -z "$out" ] && [ "$try" -lt 3 ] || fail "rastlin.exe ended with $st"
  echo "Wine lost a start; starting again" >&2
done
"$linux_rastlin" "$dir/logo.bmp" "$tmp/linux.asc" 10 26 0 0 >/dev/null
cmp "$dir/logo.asc" "$tmp/linux.asc" || fail "the zipped program writes other bytes"
echo "$name.zip holds stripped console programs with icon, manifest and version, needing only:" $dlls
