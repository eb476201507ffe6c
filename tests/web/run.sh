#!/usr/bin/env bash
# The web suites: the WebAssembly core against the native build in node, then the page in
# Chromium. Where a suite's tools are missing it is skipped with a line naming the install
# command; CI installs them all, so there a skip fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

skip() {
  echo "Skipped $1: install what it needs with: $2"
  if [ "${CI:-}" = true ]; then
    echo "CI must run every suite" >&2
    exit 1
  fi
}

if ! command -v emcc >/dev/null || ! command -v node >/dev/null; then
  skip "the web suites (node differential, browser)" \
    "apt-get install -y --no-install-recommends emscripten"
  exit 0
fi
make --no-print-directory web
node tests/web/differential.mjs

if [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d node_modules/playwright-core ]; then
  # Debian's emscripten brings node without npm; a node that comes with its own npm
  # (NodeSource's) refuses Debian's npm package.
  if command -v npm >/dev/null; then
    skip "the browser suite" "apt-get install -y --no-install-recommends chromium && npm ci"
  else
    skip "the browser suite" "apt-get install -y --no-install-recommends chromium npm && npm ci"
  fi
  exit 0
fi
node tests/web/browser.mjs
