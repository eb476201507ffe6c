#!/usr/bin/env bash
# Builds the Windows ZIP and checks it: the files a Windows user gets, stripped programs
# that need no DLL beyond those Windows ships, a CR LF README, and the zipped program
# converting the zipped example to the Linux build's bytes under Wine.
set -euo pipefail
win=$1 linux_rastlin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && cpack -G ZIP --config "$win/CPackConfig.cmake" >/dev/null)
zip=$tmp/rastlin-1.0.0-win64.zip
test -f "$zip" || { echo "no rastlin-1.0.0-win64.zip"; ls "$tmp"; exit 1; }
mkdir "$tmp/x"
(cd "$tmp/x" && python3 -m zipfile -e "$zip" .)
dir=$tmp/x/rastlin-1.0.0-win64
for f in rastlin.exe rastlin-preview.exe README.txt rastlin.html logo.bmp; do
  test -s "$dir/$f" || { echo "package lacks $f"; exit 1; }
done
for exe in rastlin.exe rastlin-preview.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  for d in $dlls; do
    case $d in
      kernel32.dll | msvcrt.dll | shell32.dll | api-ms-win-crt-*.dll | ucrtbase.dll) ;;
      *) echo "$exe needs $d"; exit 1 ;;
    esac
  done
  if x86_64-w64-mingw32-objdump -h "$dir/$exe" | grep -q '\.debug'; then
    echo "$exe is not stripped"; exit 1
  fi
  if [ "$(x86_64-w64-mingw32-nm "$dir/$exe" 2>/dev/null | wc -l)" -ne 0 ]; then
    echo "$exe keeps its symbols"; exit 1
  fi
done
grep -q $'\r$' "$dir/README.txt" || { echo "README.txt lacks CR LF line ends"; exit 1; }
grep -q 'File > Import' "$dir/README.txt" || { echo "README.txt does not say how to import"; exit 1; }
grep -qi '<title>RASTLIN</title>' "$dir/rastlin.html" || { echo "rastlin.html is no manual"; exit 1; }
cmp -s "$dir/logo.bmp" "$(dirname "$0")/../examples/logo.bmp" || { echo "logo.bmp differs"; exit 1; }

# Wine now and then loses a start beside other starts: status 1 with nothing written.
for try in 1 2 3; do
  out=$(cd "$dir" && wine rastlin.exe logo.bmp logo.asc 10 26 0 0) && break
  st=$?
  [ "$st" -eq 1 ] && [ -z "$out" ] && [ "$try" -lt 3 ] || { echo "rastlin.exe ended with $st"; exit 1; }
  echo "Wine lost a start; starting again" >&2
done
"$linux_rastlin" "$dir/logo.bmp" "$tmp/linux.asc" 10 26 0 0 >/dev/null
cmp "$dir/logo.asc" "$tmp/linux.asc" || { echo "the zipped program writes other bytes"; exit 1; }
echo "rastlin-1.0.0-win64.zip holds stripped programs needing only: $dlls"
