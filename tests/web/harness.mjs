// A small runner for the web suites: named checks, a failure list, and the closing line
// `N passed, N failed` that make and CI read.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bitmapFile, rowBytes } from './bmp.mjs';

// Artwork with blank margins, a pinhole in the block and a lone speck off to the right.
export const ART = (() => {
  const rows = Array.from({ length: 24 }, () => Array(40).fill('.'));
  for (let y = 4; y <= 15; y++) for (let x = 6; x <= 25; x++) rows[y][x] = '#';
  for (let y = 16; y <= 19; y++) for (let x = 6; x <= 9; x++) rows[y][x] = '#';
  rows[9][12] = '.';
  rows[20][33] = '#';
  return rows.map((r) => r.join(''));
})();

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const native = process.env.RASTLIN_NATIVE || path.join(root, 'build/rastlin');

let passed = 0;
let failed = 0;

export async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${String((e && e.stack) || e).split('\n').join('\n     ')}`);
  }
}

export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed || !passed ? 1 : 0;
}

const bytes = (x) => (ArrayBuffer.isView(x) ? Buffer.from(x.buffer, x.byteOffset, x.byteLength)
  : Buffer.from(x ?? []));

export function same(actual, expected, what) {
  const a = bytes(actual);
  const b = bytes(expected);
  if ((actual === null) !== (expected === null) || !a.equals(b)) {
    let at = 0;
    while (at < a.length && at < b.length && a[at] === b[at]) at++;
    throw new Error(`${what}: differ at byte ${at} (lengths ${a.length}, ${b.length})` +
      `\n  got      ${JSON.stringify(a.subarray(at, at + 60).toString('latin1'))}` +
      `\n  expected ${JSON.stringify(b.subarray(at, at + 60).toString('latin1'))}`);
  }
}

export function assert(ok, what) {
  if (!ok) throw new Error(what);
}

export function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'rastlin-web-'));
}

// The command line on `files` (name -> bytes) in a fresh folder: its console text, status
// as the core returns it (-1, not 255) and the output file's bytes, or null if none.
export function runNative(args, files = {}, output = args[1]) {
  const dir = scratch();
  try {
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    const r = spawnSync(native, args, { cwd: dir });
    const out = output !== undefined && fs.existsSync(path.join(dir, output))
      ? fs.readFileSync(path.join(dir, output)) : null;
    return { consoleBytes: r.stdout, status: r.status > 127 ? r.status - 256 : r.status, design: out };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Bitmaps built from rows of text, '#' set, first row first in the file, as the C++ tests do.
export function bmp(rows, { topdown = false } = {}) {
  const width = rows.length ? rows[0].length : 0;
  const stride = rowBytes(width);
  const data = Buffer.alloc(stride * rows.length);
  rows.forEach((r, y) => {
    for (let x = 0; x < r.length; x++) if (r[x] === '#') data[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
  });
  return bmpOf(width, topdown ? -rows.length : rows.length, data);
}

// A 1-bit bitmap of `palette` colours over `data`, through the page's own header packer;
// `fields` overrides any header field.
export function bmpOf(width, height, data, palette = 2, fields = {}) {
  return Buffer.from(bitmapFile({ biWidth: width, biHeight: height, ...fields }, data, palette));
}

// A seeded generator, so a failing random case can be run again.
export function random(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

export function have(cmd) {
  try {
    execFileSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
