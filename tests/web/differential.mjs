// The WebAssembly core against the native build: status, message and design bytes on
// fixed cases and on random bitmaps, and the page's own arithmetic against the core.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { assert, bmp, bmpOf, check, finish, native, random, root, runNative, same } from './harness.mjs';

const require = createRequire(import.meta.url);
const corejs = process.env.RASTLIN_CORE_JS || path.join(root, 'build-web/rastlin-core.js');
const createRastlin = require(corejs);
const { rastlinSession } = require(path.join(root, 'web/core.js'));
const imaging = require(path.join(root, 'web/imaging.js'));

assert(fs.existsSync(native), `${native} is missing: run make build first`);
const session = rastlinSession(await createRastlin());

// The core's line after its banner: '' when it has nothing to say.
function messageOf(consoleText) {
  const after = consoleText.indexOf('\n\n');
  return after < 0 ? '' : consoleText.slice(after + 2).split('\n')[0];
}

// One run both ways: status, message and design bytes (none written reads as empty).
function both(what, bitmap, settings) {
  const web = session.convert(bitmap, settings);
  const cli = runNative(['in.bmp', 'out.asc', ...settings], { 'in.bmp': bitmap });
  assert(web.status === cli.status, `${what}: status ${web.status}, native ${cli.status}`);
  const message = messageOf(cli.consoleBytes.toString('utf8'));
  assert(web.message === message,
    `${what}: message ${JSON.stringify(web.message)}, native ${JSON.stringify(message)}`);
  same(web.design, cli.design ?? new Uint8Array(0), `${what}: design`);
  const joined = Buffer.concat(web.blocks.map((b) => Buffer.from(b.buffer, b.byteOffset, b.byteLength)));
  same(joined, web.design, `${what}: blocks`);
  return web;
}

const put16 = (b, at, v) => b.writeUInt16LE(v, at);
const put32 = (b, at, v) => b.writeUInt32LE(v >>> 0, at);
const settingTexts = ['10', '0', '', 'abc', '12abc', '  \t 7', '+5', '-5', '- 5', '+-5', '--5',
  '\n5', '32767', '32768', '40000', '65535', '65536', '65537', '-32768', '-32769', '-65536',
  '00026', '123456789012345678901234567890', '3.9', '1e3', 'ä7', ' '];

await check('fixed bitmaps, good and broken', () => {
  const good = bmp(['#.......', '.#......', '..#.....']);
  const variant = (f) => {
    const b = Buffer.from(good);
    f(b);
    return b;
  };
  const cases = {
    'good': good,
    'empty file': Buffer.alloc(0),
    'text file': Buffer.from('hello, world\n'),
    'OS/2 header': variant((b) => put32(b, 14, 12)),
    'not BM': variant((b) => (b[0] = 0x58)),
    '24 bits': variant((b) => put16(b, 28, 24)),
    '2 planes': variant((b) => put16(b, 26, 2)),
    'first 16 bytes': good.subarray(0, 16),
    'first 46 bytes': good.subarray(0, 46),
    'cut in the second row': good.subarray(0, 68),
    'declared size too large': variant((b) => put32(b, 2, 78)),
    'rows shorter than the width needs': variant((b) => put32(b, 18, 33)),
    'huge declared row length': variant((b) => put32(b, 2, 0xffffffff)),
    'no rows': variant((b) => put32(b, 22, 0)),
    'no columns': variant((b) => put32(b, 18, 0)),
    'declared size below the headers': variant((b) => put32(b, 2, 20)),
    'no set pixel': bmp(['....', '....']),
    'top-down': bmp(['#..#####.', '.#.......', '........#', '###......'], { topdown: true }),
    'sixteen-colour table': bmpOf(8, 1, Buffer.from([0xa5, 0, 0, 0]), 16),
    'the bundled example': fs.readFileSync(path.join(root, 'examples/logo.bmp')),
  };
  for (const [what, bitmap] of Object.entries(cases)) {
    for (const s of [['10', '26', '0', '0'], ['3', '-1', '-32768', '32767']]) {
      both(what, bitmap, s);
    }
  }
});

await check('settings as typed', () => {
  const bitmap = bmp(['.##.#', '#...#']);
  for (const t of settingTexts) {
    for (const at of [0, 1, 2, 3]) {
      const s = ['7', '26', '100', '-50'];
      s[at] = t;
      both(`setting ${JSON.stringify(t)} at ${at}`, bitmap, s);
    }
  }
});

await check('random bitmaps', () => {
  const next = random(20261218);
  const int = (n) => Math.floor(next() * n);
  for (let c = 0; c < 300; c++) {
    const width = int(5) === 0 ? int(3) : 1 + int(300);
    const height = int(5) === 0 ? int(3) : 1 + int(40);
    const density = next();
    const stride = Math.ceil(width / 32) * 4;
    const data = Buffer.alloc(stride * height);
    // Padding bytes too: whatever they hold must not be drawn.
    for (let i = 0; i < data.length; i++) {
      for (let bit = 0; bit < 8; bit++) if (next() < density) data[i] |= 1 << bit;
    }
    const f = bmpOf(width, int(3) === 0 ? -height : height, data, int(4) === 0 ? 2 + int(15) : 2);
    if (int(6) === 0) f.writeUInt32LE(int(f.length + 64), 2); // a wrong declared size
    const cut = int(8) === 0 ? f.subarray(0, int(f.length)) : f;
    const s = Array.from({ length: 4 }, () =>
      String(int(4) === 0 ? int(131072) - 65536 : int(64) - 8));
    both(`case ${c} (${width} x ${height})`, cut, s);
  }
});

await check('a design of many blocks joins byte for byte', () => {
  const next = random(99);
  const width = 1500;
  const height = 1200;
  const stride = Math.ceil(width / 32) * 4;
  const data = Buffer.alloc(stride * height);
  for (let i = 0; i < data.length; i++) data[i] = Math.floor(next() * 256);
  const r = both('dither', bmpOf(width, height, data), ['2', '1', '-7', '9']);
  assert(r.design.length > 20 << 20, `only ${r.design.length} bytes`);
});

await check("the page's reading of a setting is the core's", () => {
  const next = random(5);
  const texts = [...settingTexts];
  const alphabet = ' \t+-0123456789x.';
  for (let i = 0; i < 2000; i++) {
    texts.push(Array.from({ length: Math.floor(next() * 12) }, () =>
      alphabet[Math.floor(next() * alphabet.length)]).join(''));
  }
  for (const t of texts) {
    assert(imaging.readSetting(t) === session.setting(t), `${JSON.stringify(t)}: page ` +
      `${imaging.readSetting(t)}, core ${session.setting(t)}`);
  }
});

await check("the page's bitmap reads as the same pixels", () => {
  // The page's encoder and the test fixture encode the same pixels differently (palette
  // fields, resolution); the core must draw both alike, and the preview decode them back.
  const next = random(3);
  for (const [width, height] of [[1, 1], [31, 2], [32, 3], [33, 5], [100, 17]]) {
    const set = Uint8Array.from({ length: width * height }, () => (next() < 0.5 ? 1 : 0));
    const rows = [];
    for (let y = height - 1; y >= 0; y--) {
      rows.push(Array.from(set.subarray(y * width, (y + 1) * width), (v) => (v ? '#' : '.')).join(''));
    }
    const page = imaging.encodeBmp(set, width, height, 6);
    const s = ['6', '26', '0', '0'];
    const a = runNative(['in.bmp', 'out.asc', ...s], { 'in.bmp': page });
    const b = runNative(['in.bmp', 'out.asc', ...s], { 'in.bmp': bmp(rows) });
    assert(a.status === 0, `${width} x ${height}: status ${a.status}`);
    same(a.design, b.design, `${width} x ${height}`);
    same(imaging.decodeMono(page).set, set, `${width} x ${height} decoded`);
    same(imaging.decodeMono(bmp(rows)).set, set, `${width} x ${height} fixture decoded`);
  }
});

await check('the preview reads every item back with its geometry', () => {
  const rows = ['##.#', '....', '.###'];
  const r = session.convert(bmp(rows), ['10', '3', '100', '-20']);
  const d = imaging.readDesign(r.design);
  assert(d.items === 3, `${d.items} items`);
  // The first row in the file is the bottom one: ##.# gives two runs, .### one, 20 mils up.
  same(d.segs, Float32Array.from([
    100, -20, 111, -20, 10,
    130, -20, 131, -20, 10,
    110, 0, 131, 0, 10,
  ]), 'segments');
  assert(JSON.stringify(d.box) === JSON.stringify([95, -25, 136, 5]), `box ${d.box}`);
  // Read as the blocks the writer handed over, cut anywhere: the same as read whole.
  const big = session.convert(bmp(Array.from({ length: 40 }, (_, y) =>
    Array.from({ length: 90 }, (_, x) => ((x * 7 + y * 3) % 5 < 2 ? '#' : '.')).join(''))),
  ['3', '1', '-9', '4']).design;
  const whole = imaging.readDesign(big);
  const next = random(17);
  for (const most of [1, 2, 7, 100, 5000]) {
    const blocks = [];
    for (let at = 0; at < big.length;) {
      const n = 1 + Math.floor(next() * most);
      blocks.push(big.subarray(at, at + n));
      at += n;
    }
    const cut = imaging.readDesign(blocks);
    assert(cut.items === whole.items && cut.items > 500, `blocks of up to ${most}: ${cut.items} items`);
    same(cut.segs, whole.segs, `blocks of up to ${most}`);
    assert(JSON.stringify(cut.box) === JSON.stringify(whole.box), `blocks of up to ${most}: box`);
  }
  // Drawn at one mil a pixel: the runs are covered, the gap between them is not.
  const cover = new Uint8Array(41 * 30);
  imaging.renderDesign(d.segs, { ax: -95, ay: 5, k: 1 }, cover, 41, 30);
  const at = (x, y) => cover[(5 - y - 1) * 41 + (x - 95)];
  for (const [x, y] of [[100, -20], [111, -20], [130, -20], [110, 0], [131, 0]]) {
    assert(at(x, y) === 1, `${x},${y} not covered`);
  }
  for (const [x, y] of [[120, -20], [100, 0], [100, -10]]) assert(at(x, y) === 0, `${x},${y} covered`);
});

await check('a solid area is drawn solid at any zoom: no moire', () => {
  // Rows of strokes a line width apart, as the core writes a filled rectangle.
  const rows = 60;
  const segs = new Float32Array(5 * rows);
  for (let r = 0; r < rows; r++) segs.set([0, 10 * r, 500, 10 * r, 10], 5 * r);
  for (const k of [0.013, 0.07, 0.1, 0.33, 0.5, 0.77, 1, 1.3, 3.3]) {
    for (const shift of [0, 0.25, 0.5, 0.9]) {
      const cw = Math.ceil(520 * k) + 4;
      const ch = Math.ceil(620 * k) + 4;
      const cover = new Uint8Array(cw * ch);
      const map = { ax: 2 + 5 * k + shift, ay: 2 + 595 * k + shift, k };
      imaging.renderDesign(segs, map, cover, cw, ch);
      // Canvas pixels wholly inside the strokes' rectangle, 0..500 by -5..595 mils (the
      // round ends leave the corners).
      const left = Math.ceil(map.ax);
      const right = Math.floor(map.ax + 500 * k) - 1;
      const top = Math.ceil(map.ay - 595 * k);
      const bottom = Math.floor(map.ay + 5 * k) - 1;
      for (let y = top; y <= bottom; y++) {
        for (let x = left; x <= right; x++) {
          assert(cover[y * cw + x] === 1, `gap at ${x},${y} drawn at ${k} px a mil, shifted ${shift}`);
        }
      }
    }
  }
});

await check('the bitmap preview keeps thin lines and shows a fine pattern as its share, at any zoom', () => {
  const width = 1000;
  const height = 40;
  const set = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < 400; x++) set[y * width + x] = (x + y) & 1; // a checkerboard
    set[y * width + 701] = 1; // a line one pixel wide
  }
  const bytes = imaging.encodeBmp(set, width, height, 10);
  const bits = { bytes, offset: 62, stride: Math.ceil(width / 32) * 4, width, height };
  const shades = Uint32Array.from({ length: 257 }, (_, i) => i);
  for (const k of [0.05, 0.1, 0.13, 0.37, 0.5, 0.9]) {
    const cw = Math.ceil(width * k) + 2;
    const ch = Math.ceil(height * k) + 2;
    const px = new Uint32Array(cw * ch);
    const view = { k, cx: width / 2, cy: height / 2 };
    imaging.renderBitmap(bits, view, px, cw, ch, shades, 999);
    const at = (bx, by) => px[Math.floor((by + 0.5 - view.cy) * k + ch / 2) * cw +
      Math.floor((bx + 0.5 - view.cx) * k + cw / 2)];
    for (let by = 0; by < height; by++) {
      assert(at(701, by) > 0 && at(701, by) !== 999, `the line is lost at ${k}, row ${by}`);
      // Well inside the checkerboard every canvas pixel is about half set: no moire once
      // a canvas pixel covers two bitmap pixels or more.
      for (let bx = 40; k <= 0.5 && bx < 360; bx += 7) {
        const v = at(bx, by);
        assert(Math.abs(v - 128) <= 40, `checkerboard at ${bx},${by} drawn as ${v} of 256 at ${k}`);
      }
    }
  }
  // Enlarged, each pixel is drawn as it is.
  const k = 3;
  const px = new Uint32Array(3000 * 120);
  imaging.renderBitmap(bits, { k, cx: 500, cy: 20 }, px, 3000, 120, shades, 999);
  for (let i = 0; i < set.length; i += 13) {
    const x = i % width;
    const y = Math.floor(i / width);
    assert(px[(3 * y + 1) * 3000 + 3 * x + 1] === (set[i] ? 256 : 0), `pixel ${x},${y} enlarged`);
  }
});

await check('specks and pinholes smaller than the size asked for, and only those, are cleaned up', () => {
  // A plain flood fill to hold the page's to: set areas 8-connected, unset ones
  // 4-connected, and an unset area touching the edge is background, never a pinhole.
  function reference(set, width, height, n) {
    const out = Uint8Array.from(set);
    for (const v of [1, 0]) {
      const seen = new Uint8Array(out.length);
      for (let i = 0; i < out.length; i++) {
        if (out[i] !== v || seen[i]) continue;
        const area = [i];
        seen[i] = 1;
        let edge = false;
        for (let k = 0; k < area.length; k++) {
          const x = area[k] % width;
          const y = (area[k] - x) / width;
          if (x === 0 || y === 0 || x === width - 1 || y === height - 1) edge = true;
          for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1], ...(v ? [[1, 1], [1, -1], [-1, 1], [-1, -1]] : [])]) {
            const xx = x + dx;
            const yy = y + dy;
            const q = yy * width + xx;
            if (xx >= 0 && yy >= 0 && xx < width && yy < height && out[q] === v && !seen[q]) {
              seen[q] = 1;
              area.push(q);
            }
          }
        }
        if (area.length < n && !(v === 0 && edge)) for (const q of area) out[q] = 1 - v;
      }
    }
    return out;
  }
  const next = random(41);
  for (let c = 0; c < 300; c++) {
    const width = 1 + Math.floor(next() * 40);
    const height = 1 + Math.floor(next() * 30);
    const density = next();
    const set = Uint8Array.from({ length: width * height }, () => (next() < density ? 1 : 0));
    const n = Math.floor(next() * 12);
    const got = Uint8Array.from(set);
    imaging.despeckle(got, width, height, n);
    same(got, reference(set, width, height, n), `case ${c}: ${width} x ${height}, fewer than ${n}`);
  }
});

await check('a bitmap taken as it is is drawn from its own rows as the core reads them', () => {
  const next = random(8);
  for (let c = 0; c < 60; c++) {
    const width = 1 + Math.floor(next() * 70);
    const height = 1 + Math.floor(next() * 9);
    const stride = Math.ceil(width / 32) * 4;
    const data = Buffer.alloc(stride * height);
    for (let i = 0; i < data.length; i++) data[i] = Math.floor(next() * 256);
    const f = bmpOf(width, c % 2 ? -height : height, data, c % 3 ? 2 : 16);
    if (runNative(['in.bmp', 'out.asc', '1', '1', '0', '0'], { 'in.bmp': f }).status !== 0) continue;
    const px = new Uint32Array(width * height);
    imaging.renderBitmap(imaging.monoBits(f), { k: 1, cx: width / 2, cy: height / 2 }, px, width, height,
      Uint32Array.from({ length: 257 }, (_, i) => (i ? 1 : 0)), 7);
    same(Uint8Array.from(px), imaging.decodeMono(f).set, `case ${c}: ${width} x ${height}`);
  }
});

await check('the one-pass threshold writes the bitmap the general path makes', () => {
  const next = random(12);
  for (let c = 0; c < 80; c++) {
    const width = 1 + Math.floor(next() * 45);
    const height = 1 + Math.floor(next() * 12);
    const lum = Uint8Array.from({ length: width * height }, () => Math.floor(next() * 256));
    const alpha = Uint8Array.from({ length: width * height }, () => [0, 127, 128, 255][Math.floor(next() * 4)]);
    const x = Math.floor(next() * width);
    const y = Math.floor(next() * height);
    const rect = c % 3 ? { x, y, w: 1 + Math.floor(next() * (width - x)), h: 1 + Math.floor(next() * (height - y)) } : null;
    const how = { level: Math.floor(next() * 256), invert: next() < 0.5, transparent: next() < 0.5 };
    const r = rect || { w: width, h: height };
    const set = imaging.binarize(lum, alpha, width, rect, how);
    same(imaging.thresholdBmp(lum, alpha, width, rect, how, 7), imaging.encodeBmp(set, r.w, r.h, 7),
      `case ${c}: ${JSON.stringify({ rect, ...how })}`);
    for (let i = 0; i < set.length; i++) {
      const at = rect ? (rect.y + Math.floor(i / r.w)) * width + rect.x + (i % r.w) : i;
      const want = (!how.transparent || alpha[at] >= 128) && (lum[at] <= how.level) !== how.invert ? 1 : 0;
      assert(set[i] === want, `case ${c}: pixel ${i}`);
    }
  }
});

await check("Otsu's level splits two tones and ignores transparent pixels", () => {
  const cases = [
    { pixels: [[20, 255, 50], [200, 255, 50]], low: 20, high: 199 },
    { pixels: [[90, 255, 10], [100, 255, 90]], low: 90, high: 99 },
    { pixels: [[30, 255, 40], [220, 255, 40], [0, 0, 500]], low: 30, high: 219 },
  ];
  for (const { pixels, low, high } of cases) {
    const lum = [];
    const alpha = [];
    for (const [v, a, n] of pixels) for (let i = 0; i < n; i++) lum.push(v), alpha.push(a);
    const t = imaging.otsu(Uint8Array.from(lum), Uint8Array.from(alpha));
    assert(t >= low && t <= high, `level ${t} outside ${low}..${high}`);
  }
  assert(imaging.otsu(new Uint8Array(9).fill(77), new Uint8Array(9).fill(255)) === 127, 'one tone');
  // Two tones alone: any level between splits them, so the middle one.
  const two = Uint8Array.from({ length: 20 }, (_, i) => (i % 2 ? 255 : 0));
  assert(imaging.otsu(two, new Uint8Array(20).fill(255)) === 127, 'black and white');
});

finish();
