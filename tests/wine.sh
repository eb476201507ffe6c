#!/usr/bin/env bash
# Builds the Windows programs and runs their suites under Wine: test_rastlin again (CR LF
# console), test_windows, the platform tests built for Windows and the ZIP check. Skips,
# with the command that installs what it needs, where MinGW-w64, Wine, Emscripten (for the
# browser page the ZIP carries), Python (for the ZIP check) or GoogleTest's sources (for the
# platform tests) are missing; CI installs them all, so there a skip fails the run.
set -euo pipefail
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
  ! command -v wineserver >/dev/null || ! command -v emcc >/dev/null ||
  ! command -v python3 >/dev/null || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "Skipped the Windows suite (no MinGW-w64, Wine, Emscripten, Python or GoogleTest's sources);" \
    "install them with: apt-get install -y --no-install-recommends" \
    "g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 emscripten googletest python3"
  if [ "${CI:-}" = true ]; then
    echo "CI must run every suite" >&2
    exit 1
  fi
  exit 0
fi

cd "$(dirname "$0")/.."
WIN_BUILD=${WIN_BUILD:-build-win}
TESTS_BUILD=${TESTS_BUILD:-$WIN_BUILD-tests}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

make --no-print-directory web JOBS="$JOBS"
make --no-print-directory windows WIN_BUILD="$WIN_BUILD" JOBS="$JOBS"
cmake --build "$WIN_BUILD" -j "$JOBS" --target consolecp test_platform_win
win=$(cd "$WIN_BUILD" && pwd)
cmake -S . -B "$TESTS_BUILD" -DCMAKE_BUILD_TYPE=Release -DRASTLIN_WINDOWS_BUILD="$win"
cmake --build "$TESTS_BUILD" -j "$JOBS" --target test_rastlin_wine test_windows

# A prefix of our own, so ~/.wine is never touched; Wine reads and writes names as UTF-8.
export WINEPREFIX="$win/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY
start=$(date +%s%N)
# A persistent server, warmed up: the first start leaves background services that would
# otherwise hold the first test's pipes open.
mkdir -p "$WINEPREFIX"
# A server left by an earlier run would end under the tests: stop it and wait for it.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k || true; wineserver -w' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
echo "Wine prefix and server ready in $((($(date +%s%N) - start) / 1000000)) ms"
ctest --test-dir "$TESTS_BUILD" -L windows --output-on-failure --no-tests=error -j "$JOBS"
