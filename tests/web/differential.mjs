// The WebAssembly core against the native build: status, message and design bytes on
// fixed cases and on random bitmaps; and the page's own modules against the core itself:
// how the page draws a bitmap and its design, the pixels it takes from a bitmap, its notes
// on the settings and its pipeline, each held to what the native and WebAssembly cores do.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import { ART, assert, bmp, bmpOf, check, finish, have, native, random, root, runNative, same, scratch } from './harness.mjs';
import { rastlinSession } from '../../web/core.js';
import { encodeMono } from './bmp.mjs';
import { barLength, renderBitmap, renderDesign, renderDrawings, renderOriginal } from '../../web/draw.js';
import { designWords, drawingOf, nameAfter, optionWords, paintOrder } from '../../web/levels.js';
import { ANCHORS, cornerContacts, designOf, number, pixelsOf, prepare, preparationOf, Refusal, shares } from '../../web/pipeline.js';
import { dispatch, message } from '../../web/protocol.js';
import { madeWith, mmToMils, readNote, validKept } from '../../web/settings.js';
import { cmdWord, commands, posixWord, powershellWord, safeStem } from '../../web/shell.js';
import { headerFacts, kindOf, svgSize } from '../../web/sniff.js';
import { png } from './png.mjs';
import { next } from '../../web/state.js';

const require = createRequire(import.meta.url);
const corejs = process.env.RASTLIN_CORE_JS || path.join(root, 'build-web/rastlin-core.js');
const createRastlin = require(corejs);

assert(fs.existsSync(native), `${native} is missing: run make build first`);
const session = rastlinSession(await createRastlin());

// The core's line after its banner ('' when it has nothing to say), and the part's name
// the program printed before it (null for loose lines).
function said(consoleText) {
  const after = consoleText.indexOf('\n\n');
  const lines = after < 0 ? [] : consoleText.slice(after + 2).split('\n');
  const named = /^Part name: (.*)$/.exec(lines[0] || '');
  return { message: (named ? lines[1] : lines[0]) || '', name: named ? named[1] : null };
}
const messageOf = (consoleText) => said(consoleText).message;

// The command line's options for a design as core.js's convert() takes it: the part named
// as given (after the output file without a name), and each drawing more.
function optionsOf({ form = 'lines', name = '', more = [], shapes = false }) {
  return [...(form === 'part' ? [name ? `--part=${name}` : '--part'] : []),
    ...more.flatMap((d) => ['--level', `${d.level}:${d.width}`]), ...(shapes ? ['--shapes'] : [])];
}

// One run both ways: status, message and design bytes (none written reads as empty), for
// a design as convert() takes it (loose lines on the settings' level alone by default).
function both(what, bitmap, settings, design = {}) {
  const web = session.convert(bitmap, settings, design.form === 'part' && !design.name
    ? { ...design, name: 'out' } : design);
  const cli = runNative([...optionsOf(design), 'in.bmp', 'out.asc', ...settings], { 'in.bmp': bitmap }, 'out.asc');
  assert(web.status === cli.status, `${what}: status ${web.status}, native ${cli.status}`);
  const { message, name } = said(cli.consoleBytes.toString('utf8'));
  assert(web.message === message,
    `${what}: message ${JSON.stringify(web.message)}, native ${JSON.stringify(message)}`);
  // The program says the part's name once the part is written.
  const want = design.form === 'part' && cli.status === 0 ? session.partname(design.name || 'out') : null;
  assert(name === want, `${what}: the program named the part ${name}, the page ${want}`);
  same(web.design, cli.design ?? new Uint8Array(0), `${what}: design`);
  const joined = Buffer.concat(web.blocks.map((b) => Buffer.from(b.buffer, b.byteOffset, b.byteLength)));
  same(joined, web.design, `${what}: blocks`);
  return web;
}

// A 1-bit bitmap whose biClrUsed is 16384 and whose bfSize counts that table: the core
// takes the table as 0 bytes (4 x 16384 modulo 65536) and reads the rows from byte 54.
const WRAPPED = (() => {
  const rows = Buffer.from([0xf0, 0, 0, 0, 0x0f, 0, 0, 0, 0xaa, 0, 0, 0]);
  const f = bmpOf(8, 3, rows, 0, { biClrUsed: 16384 });
  f.writeUInt32LE(f.length + 4 * 16384, 2);
  return f;
})();

// Designs as convert() takes them: one part named after the output file or as given (with
// characters PADS does not take, and too long), extra drawings in either form.
const DESIGNS = [
  { form: 'part' }, { form: 'part', name: 'bob’s logo (v2) & Ωmega, a name past sixteen' },
  { form: 'lines', more: [{ level: 21, width: 11 }] },
  { form: 'part', name: 'LOGO', more: [{ level: 21, width: 11 }, { level: 26, width: 0 }, { level: 1, width: 32767 }] },
  { form: 'lines', shapes: true }, { form: 'lines', shapes: true, more: [{ level: 21, width: 32767 }] },
  { form: 'part', name: 'S', shapes: true, more: [{ level: 21, width: 11 }] },
];

// A job as the page sends it, at the page's defaults.
const JOB = {
  settings: ['10', '26', '0', '0'], level: null, invert: false, transparent: true, dither: 'none',
  target: 0, unit: 'mil', takeMono: true, rotate: 0, mirror: false, trim: false, specks: 0,
  anchor: 'corner', checkCorners: false,
};

const put16 = (b, at, v) => b.writeUInt16LE(v, at);
const put32 = (b, at, v) => b.writeUInt32LE(v >>> 0, at);
const settingTexts = ['10', '0', '', 'abc', '12abc', '  \t 7', '+5', '-5', '- 5', '+-5', '--5',
  '\n5', '32767', '32768', '40000', '65535', '65536', '65537', '-32768', '-32769', '-65536',
  '00026', '123456789012345678901234567890', '3.9', '1e3', 'ä7', ' '];

await check('the core\'s shapes, as --shapes writes them', () => {
  const t = session.traceShapes(bmp(['###', '#.#', '###']));
  const words = t.shapes.map((w) => Array.from(w));
  const want = [[2, 4, 4, 0, 0, 0, 3, 3, 3, 3, 0, 1, 1, 2, 1, 2, 2, 1, 2]];
  assert(t.status === 0 && JSON.stringify(words) === JSON.stringify(want),
    `shapes ${JSON.stringify(words)}, status ${t.status}`);
  assert(session.shapeAt(1000, '10', 0) === 995 && session.shapeAt(1000, '10', 3) === 1025,
    'a corner on the board');
  const cut = session.traceShapes(Buffer.alloc(3));
  assert(cut.outcome === 'notwindows' && cut.shapes.length === 0, `no bitmap: ${cut.outcome}`);
});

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
    // 4 x 16384 colours wraps to a table of 0 bytes: the rows start at byte 54.
    'a colour count whose table wraps to nothing': WRAPPED,
    'the bundled example': fs.readFileSync(path.join(root, 'examples/logo.bmp')),
  };
  for (const [what, bitmap] of Object.entries(cases)) {
    for (const s of [['10', '26', '0', '0'], ['3', '-1', '-32768', '32767']]) {
      both(what, bitmap, s);
    }
    // Both forms, several levels, and what each failure leaves in each.
    for (const design of DESIGNS) both(`${what}, ${JSON.stringify(design)}`, bitmap, ['7', '1', '-30', '40'], design);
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
    both(`case ${c} (${width} x ${height})`, cut, s, c % 3 ? {} : DESIGNS[(c / 3) % DESIGNS.length]);
  }
});

// An image of luminance and alpha as the core keeps it (grey RGBA: the luminance comes
// back as it was).
function pictureOf(width, height, lum, alpha = new Uint8Array(width * height).fill(255)) {
  const rgba = new Uint8Array(4 * width * height);
  for (let i = 0; i < lum.length; i++) rgba.set([lum[i], lum[i], lum[i], alpha[i]], 4 * i);
  const { picture } = session.picture(width, height);
  picture.rows(0, rgba);
  return picture;
}

// A core preparation that must succeed.
function prepareOf(pic, options, settings = ['7', '1', '0', '0']) {
  const r = session.prepare(pic, options, settings, 100e6);
  assert(r.outcome === 'none', `${options}: ${r.outcome}`);
  return r;
}

await check('a clean-up size reads in pixels, or as a square in mils or mm at the scale, as --clean does', () => {
  for (const [size, scale, want] of [['12', '10', 12], ['0', '10', 0], ['25mil', '10', 7], ['25mils', '5', 25],
    ['0.5mm', '10', 4], ['25mil', '0', 0], ['25mil', 'abc', 0], ['2.5', '10', -1], ['1e-7mm', '10', -1]]) {
    assert(session.cleanPixels(size, scale) === want, `${size} at ${scale}: ${session.cleanPixels(size, scale)}, not ${want}`);
  }
});

await check('"Show the original" draws each bitmap pixel from the image pixel it was made from', () => {
  const width = 7;
  const height = 5;
  const lum = Uint8Array.from({ length: width * height }, (_, i) => (i * 37) % 256);
  lum[0] = lum[width * height - 1] = 255; // margins for the trim
  const pic = pictureOf(width, height, lum);
  for (const trim of [false, true]) {
    for (const rotate of [0, 90, 180, 270]) {
      for (const mirror of [false, true]) {
        const options = ['threshold=100', ...(trim ? ['trim'] : []), `rotate=${rotate}`, ...(mirror ? ['mirror'] : [])];
        const r = prepareOf(pic, options);
        const px = new Uint32Array(r.width * r.height);
        renderOriginal({ image: r.frame || pic, rect: r.rect, map: r.map }, r.width, r.height,
          { k: 1, cx: r.width / 2, cy: r.height / 2 }, px, r.width, r.height, 0);
        // The original's grey, thresholded as the bitmap was, is the bitmap.
        const grey = Uint8Array.from(px, (v) => ((v & 255) <= 100 ? 1 : 0));
        same(grey, pixelsOf(session, r.bmp, 'made').set, `${options}`);
      }
    }
  }
  pic.free();
});

await check('a design past the most the page holds fails as the output would, and says so', () => {
  const f = bmp(Array.from({ length: 50 }, () => '#.'.repeat(40)));
  const whole = session.convert(f, ['10', '1', '0', '0']);
  const r = session.convert(f, ['10', '1', '0', '0'], { most: whole.size - 1 });
  assert(r.full && r.outcome === 'writeerror' && r.status === -3, `${JSON.stringify({ ...r, blocks: null })}`);
  assert(r.size <= whole.size - 1, `kept ${r.size} bytes`);
  const ok = session.convert(f, ['10', '1', '0', '0'], { most: whole.size });
  assert(!ok.full && ok.status === 0, 'the most itself refused');
  same(ok.design, whole.design, 'at the most');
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
  // The part's piece count, filled in last, lands in the first of many blocks.
  const part = both('dither as a part', bmpOf(width, height, data), ['2', '1', '-7', '9'],
    { form: 'part', more: [{ level: 21, width: 6 }] });
  assert(part.blocks.length > 10, `the part in ${part.blocks.length} blocks`);
  // An earlier design's blocks, scribbled over, written over by the next: the same bytes,
  // the piece count patched into a reused block, the odd-sized last one not reused.
  for (const [what, design, want] of [['lines', {}, r],
    ['part', { form: 'part', name: 'out', more: [{ level: 21, width: 6 }] }, part]]) {
    const spare = session.convert(bmpOf(width, height, data), ['2', '1', '-7', '9'], design).blocks
      .map((b) => b.fill(0xaa));
    const given = new Set(spare);
    const again = session.convert(bmpOf(width, height, data), ['2', '1', '-7', '9'], { ...design, spare });
    same(again.design, want.design, `${what} over spare blocks`);
    const reused = again.blocks.filter((b) => given.has(b)).length;
    assert(reused >= again.blocks.length - 2, `${what}: ${reused} of ${again.blocks.length} blocks reused`);
    assert(spare.length === 0, `${what}: ${spare.length} spare blocks still held`);
  }
});

// The items of a design the native program wrote, read strictly: [xloc, yloc, dx, width]
// of each, where every item is one open line of two corners, the second dx right of the first.
function nativeItems(text) {
  const lines = text.split('\n');
  const items = [];
  for (let i = 0; i < lines.length; i++) {
    const head = /^QXPOLY\d+\s+LINES\s+(-?\d+)\s+(-?\d+)\s+1$/.exec(lines[i]);
    if (!head) continue;
    const open = /^OPEN\s+2\s+(-?\d+)\s+-?\d+$/.exec(lines[i + 1]);
    const a = /^0\s+0$/.exec(lines[i + 2]);
    const b = /^(-?\d+)\s+0$/.exec(lines[i + 3]);
    assert(open && a && b, `item at line ${i + 1}: ${lines.slice(i, i + 4).join(' | ')}`);
    items.push([Number(head[1]), Number(head[2]), Number(b[1]), Number(open[1])]);
  }
  return items;
}

// The core's runs placed as the core places them: the items the native program writes.
function sameItems(what, runs, place, design) {
  const items = nativeItems(Buffer.from(design).toString('latin1'));
  assert(items.length === runs.length / 3, `${what}: ${items.length} items, ${runs.length / 3} runs`);
  items.forEach(([x, y, dx, width], i) => {
    const [h, d, n] = runs.subarray(3 * i, 3 * i + 3);
    const want = [place.x + place.pitch * d, place.y + place.pitch * h,
      place.pitch * (n - 1) + place.reach, place.width];
    assert(JSON.stringify([x, y, dx, width]) === JSON.stringify(want),
      `${what}: item ${i} is ${[x, y, dx, width]}, run ${[h, d, n]} placed gives ${want}`);
  });
}

// Pixels as text rows, '#' set, top row first.
const rowsOf = (width, set) => Array.from({ length: width ? set.length / width : 0 }, (_, y) =>
  Array.from(set.subarray(y * width, (y + 1) * width), (v) => (v ? '#' : '.')).join(''));

// Runs bottom row first, whichever way the core handed them over (top row first for a
// top-down bitmap).
function bottomFirst(runs) {
  const triples = Array.from({ length: runs.length / 3 }, (_, i) => runs.subarray(3 * i, 3 * i + 3));
  triples.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return Uint32Array.from(triples.flatMap((t) => [...t]));
}

// The runs of set pixels (one byte each, top row first), bottom row first.
function runsOf(set, width, height) {
  const out = [];
  for (let h = 0; h < height; h++) {
    const row = (height - 1 - h) * width;
    for (let x = 0; x < width; x++) {
      if (!set[row + x]) continue;
      let n = 1;
      while (x + n < width && set[row + x + n]) n++;
      out.push(h, x, n);
      x += n;
    }
  }
  return Uint32Array.from(out);
}

// The bitmap as the page draws it at one canvas pixel a bitmap pixel, one byte a pixel.
function drawn(bytes) {
  const layout = session.inspect(bytes);
  const px = new Uint32Array(layout.pixels * layout.rows);
  renderBitmap({ bytes, ...layout }, { k: 1, cx: layout.pixels / 2, cy: layout.rows / 2 }, px,
    layout.pixels, layout.rows, Uint32Array.from({ length: 257 }, (_, i) => (i ? 1 : 0)), 7);
  return Uint8Array.from(px);
}

await check('how the page says a setting reads is how the core reads it', () => {
  for (const [typed, note] of [
    ['10', ''], [' 7', ''], ['+5', '“+5” is read as 5'], ['1,000', '“1,000” is read as 1'],
    ['10.5', '“10.5” is read as 10'], ['abc', '“abc” is read as 0'],
    ['40000', '“40000” is read as -25536 (beyond what a setting holds, so it wraps round)'],
    ['-32769', '“-32769” is read as 32767 (beyond what a setting holds, so it wraps round)'],
    ['123456789012345678901234567890', 'wraps round'], ['32767', ''], ['-32768', ''],
  ]) {
    const got = readNote(typed, session);
    assert(note === '' ? got === '' : got.includes(note), `${JSON.stringify(typed)}: ${JSON.stringify(got)}`);
    // Beside the value the native program takes.
    const cli = runNative(['in.bmp', 'out.asc', typed, '26', '0', '0'], { 'in.bmp': bmp(['#']) });
    const width = cli.design ? nativeItems(cli.design.toString('latin1'))[0][3] : null;
    assert(width === session.setting(typed), `${JSON.stringify(typed)}: native width ${width}`);
  }
});

await check("the page's bitmap holds its pixels as the core reads them", () => {
  const next = random(3);
  for (const [width, height] of [[1, 1], [31, 2], [32, 3], [33, 5], [100, 17]]) {
    const set = Uint8Array.from({ length: width * height }, () => (next() < 0.5 ? 1 : 0));
    const rows = rowsOf(width, set).reverse(); // the fixture's rows, bottom first
    const page = encodeMono(set, width, height, 6);
    const s = ['6', '26', '0', '0'];
    const a = runNative(['in.bmp', 'out.asc', ...s], { 'in.bmp': page });
    const b = runNative(['in.bmp', 'out.asc', ...s], { 'in.bmp': bmp(rows) });
    assert(a.status === 0, `${width} x ${height}: status ${a.status}`);
    same(a.design, b.design, `${width} x ${height}`);
    const t = session.trace(page);
    same(t.runs, runsOf(set, width, height), `${width} x ${height}: the core's runs`);
    sameItems(`${width} x ${height}`, t.runs, session.placement(s), a.design);
    same(pixelsOf(session, page, 'page.bmp').set, set, `${width} x ${height}: pixels from the runs`);
    same(drawn(page), set, `${width} x ${height}: drawn`);
  }
});

await check("the design's preview and extent come from the core's runs as the native program places them", () => {
  const rows = ['##.#', '....', '.###'];
  const s = ['10', '3', '100', '-20'];
  const f = bmp(rows);
  const t = session.trace(f, s[0]);
  const place = session.placement(s);
  sameItems('three rows', t.runs, place, runNative(['in.bmp', 'out.asc', ...s], { 'in.bmp': f }).design);
  // The first row in the file is the bottom one: ##.# gives two runs, .### one, 20 mils up.
  const box = session.extent(s, place.width);
  assert(JSON.stringify(box) === JSON.stringify([95, -25, 136, 5]), `box ${box}`);
  // Drawn at one mil a pixel: the runs are covered, the gap between them is not.
  const cover = new Uint8Array(41 * 30);
  renderDesign(t.runs, place, { ax: -95, ay: 5, k: 1 }, cover, 41, 30);
  const at = (x, y) => cover[(5 - y - 1) * 41 + (x - 95)];
  for (const [x, y] of [[100, -20], [111, -20], [130, -20], [110, 0], [131, 0]]) {
    assert(at(x, y) === 1, `${x},${y} not covered`);
  }
  for (const [x, y] of [[120, -20], [100, 0], [100, -10]]) assert(at(x, y) === 0, `${x},${y} covered`);
  // Negative scales and offsets too, on random bitmaps.
  const next = random(23);
  for (let c = 0; c < 40; c++) {
    const width = 1 + Math.floor(next() * 90);
    const height = 1 + Math.floor(next() * 12);
    const set = Uint8Array.from({ length: width * height }, () => (next() < 0.4 ? 1 : 0));
    const page = encodeMono(set, width, height);
    const settings = [String(Math.floor(next() * 40) - 8), '1', String(Math.floor(next() * 65536) - 32768),
      String(Math.floor(next() * 2000) - 1000)];
    const design = runNative(['in.bmp', 'out.asc', ...settings], { 'in.bmp': page }).design;
    sameItems(`case ${c}`, session.trace(page, settings[0]).runs, session.placement(settings), design);
    // The extent the core gives is that of the items the native program writes, strokes
    // and their round ends included.
    const items = nativeItems(design.toString('latin1'));
    const w = Math.abs(session.setting(settings[0])) / 2;
    const want = items.length ? [Math.min(...items.map((i) => Math.min(i[0], i[0] + i[2]))) - w,
      Math.min(...items.map((i) => i[1])) - w, Math.max(...items.map((i) => Math.max(i[0], i[0] + i[2]))) + w,
      Math.max(...items.map((i) => i[1])) + w] : null;
    const got = session.extent(settings, session.setting(settings[0]));
    assert(JSON.stringify(got) === JSON.stringify(want), `case ${c}: extent ${got}, the items' ${want}`);
  }
});

await check('a solid area is drawn solid at any zoom: no moire', () => {
  // Rows of runs a line width apart, as the core writes a filled rectangle: 50 pixels
  // across at 10 mils, lines from 0 to 491 mils, 60 rows from 0 to 590.
  const rows = 60;
  const runs = new Uint32Array(3 * rows);
  for (let r = 0; r < rows; r++) runs.set([r, 0, 50], 3 * r);
  const place = session.placement(['10', '1', '0', '0']);
  const right = 490 + place.reach;
  for (const k of [0.013, 0.07, 0.1, 0.33, 0.5, 0.77, 1, 1.3, 3.3]) {
    for (const shift of [0, 0.25, 0.5, 0.9]) {
      const cw = Math.ceil(520 * k) + 4;
      const ch = Math.ceil(620 * k) + 4;
      const cover = new Uint8Array(cw * ch);
      const map = { ax: 2 + 5 * k + shift, ay: 2 + 595 * k + shift, k };
      renderDesign(runs, place, map, cover, cw, ch);
      // Canvas pixels wholly inside the strokes' rectangle, 0..right by -5..595 mils (the
      // round ends leave the corners).
      const left = Math.ceil(map.ax);
      const last = Math.floor(map.ax + right * k) - 1;
      const top = Math.ceil(map.ay - 595 * k);
      const bottom = Math.floor(map.ay + 5 * k) - 1;
      for (let y = top; y <= bottom; y++) {
        for (let x = left; x <= last; x++) {
          assert(cover[y * cw + x] === 1, `gap at ${x},${y} drawn at ${k} px a mil, shifted ${shift}`);
        }
      }
    }
  }
  assert(barLength(90) === 100 && barLength(0.3) === 0.5 && barLength(2000) === 2000, 'bar lengths');
});

await check('the bitmap preview keeps thin lines and shows a fine pattern as its share, at any zoom', () => {
  const width = 1000;
  const height = 40;
  const set = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < 400; x++) set[y * width + x] = (x + y) & 1; // a checkerboard
    set[y * width + 701] = 1; // a line one pixel wide
  }
  const bytes = encodeMono(set, width, height, 10);
  const bits = { bytes, ...session.inspect(bytes) };
  const shades = Uint32Array.from({ length: 257 }, (_, i) => i);
  for (const k of [0.05, 0.1, 0.13, 0.37, 0.5, 0.9]) {
    const cw = Math.ceil(width * k) + 2;
    const ch = Math.ceil(height * k) + 2;
    const px = new Uint32Array(cw * ch);
    const view = { k, cx: width / 2, cy: height / 2 };
    renderBitmap(bits, view, px, cw, ch, shades, 999);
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
  renderBitmap(bits, { k, cx: 500, cy: 20 }, px, 3000, 120, shades, 999);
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
    const pic = pictureOf(width, height, set.map((v) => (v ? 0 : 255)));
    const got = pixelsOf(session, prepareOf(pic, ['threshold=127', `clean=${n}`]).bmp, 'made').set;
    pic.free();
    same(got, reference(set, width, height, n), `case ${c}: ${width} x ${height}, fewer than ${n}`);
  }
});

await check('a bitmap taken as it is is drawn, and prepared, as the core reads it', () => {
  // The case the page once drew blank beside a design with items: rows from byte 54.
  const cases = [['wrapped colour table', WRAPPED]];
  const next = random(8);
  for (let c = 0; c < 80; c++) {
    const width = 1 + Math.floor(next() * 70);
    const height = 1 + Math.floor(next() * 9);
    const stride = Math.ceil(width / 32) * 4 + (c % 5 === 0 ? 3 : 0); // odd row lengths too
    const data = Buffer.alloc(stride * height);
    for (let i = 0; i < data.length; i++) data[i] = Math.floor(next() * 256);
    const palette = [2, 2, 16, 0, 1][c % 5];
    const f = bmpOf(width, c % 2 ? -height : height, data, palette);
    if (c % 7 === 3) f.writeUInt32LE(f.length + 4 * 16384, 2), f.writeUInt32LE(16384 + palette, 46);
    cases.push([`case ${c}: ${width} x ${height}`, f]);
  }
  let taken = 0;
  for (const [what, f] of cases) {
    const cli = runNative(['in.bmp', 'out.asc', '3', '1', '7', '-9'], { 'in.bmp': f });
    const t = session.trace(f);
    assert(t.status === cli.status, `${what}: trace ${t.status}, native ${cli.status}`);
    if (cli.status !== 0) continue;
    taken++;
    sameItems(what, t.runs, session.placement(['3', '1', '7', '-9']), cli.design);
    const { width, height, set } = pixelsOf(session, f, 'in.bmp');
    same(runsOf(set, width, height), bottomFirst(t.runs), `${what}: pixels from the runs`);
    same(drawn(f), set, `${what}: drawn`);
    if (what === 'wrapped colour table') {
      assert(rowsOf(width, set).join('|') === '#.#.#.#.|....####|####....', `${what}: ${rowsOf(width, set)}`);
    }
    // Prepared (inverted, here), the page's bitmap holds the pixels the core read, flipped.
    const source = { name: 'in.bmp', kind: 'BMP', bytes: f, layout: session.inspect(f), image: null };
    const made = prepare({ ...JOB, invert: true }, source, session);
    same(pixelsOf(session, made.bmp, 'made').set, set.map((v) => v ^ 1), `${what}: inverted`);
  }
  assert(taken > 30, `only ${taken} bitmaps converted`);
});

await check('the threshold sets the pixels it says, in one pass or turned', () => {
  const next = random(12);
  for (let c = 0; c < 80; c++) {
    const width = 1 + Math.floor(next() * 45);
    const height = 1 + Math.floor(next() * 12);
    const lum = Uint8Array.from({ length: width * height }, () => Math.floor(next() * 256));
    const alpha = Uint8Array.from({ length: width * height }, () => [0, 127, 128, 255][Math.floor(next() * 4)]);
    const how = { level: Math.floor(next() * 256), invert: next() < 0.5, transparent: next() < 0.5 };
    const options = [`threshold=${how.level}`, ...(how.invert ? ['invert'] : []),
      ...(how.transparent ? [] : ['transparent=colour'])];
    const pic = pictureOf(width, height, lum, alpha);
    const plain = pixelsOf(session, prepareOf(pic, options).bmp, 'made').set;
    const mirrored = pixelsOf(session, prepareOf(pic, [...options, 'mirror']).bmp, 'made').set;
    pic.free();
    for (let i = 0; i < plain.length; i++) {
      const want = (!how.transparent || alpha[i] >= 128) && (lum[i] <= how.level) !== how.invert ? 1 : 0;
      assert(plain[i] === want, `case ${c}: pixel ${i}`);
      const x = i % width;
      assert(mirrored[i - x + width - 1 - x] === want, `case ${c}: pixel ${i} mirrored`);
    }
  }
});

await check("the automatic level splits two tones and ignores transparent pixels", () => {
  const cases = [
    { pixels: [[20, 255, 50], [200, 255, 50]], low: 20, high: 199 },
    { pixels: [[90, 255, 10], [100, 255, 90]], low: 90, high: 99 },
    { pixels: [[30, 255, 40], [220, 255, 40], [0, 0, 500]], low: 30, high: 219 },
  ];
  const levelOf = (lum, alpha, transparent = true) => {
    const pic = pictureOf(lum.length, 1, Uint8Array.from(lum), Uint8Array.from(alpha));
    const t = pic.autoLevel(transparent);
    pic.free();
    return t;
  };
  for (const { pixels, low, high } of cases) {
    const lum = [];
    const alpha = [];
    for (const [v, a, n] of pixels) for (let i = 0; i < n; i++) lum.push(v), alpha.push(a);
    for (const transparent of [true, false]) {
      const t = levelOf(lum, alpha, transparent);
      assert(t >= low && t <= high, `level ${t} outside ${low}..${high}`);
    }
  }
  assert(levelOf(new Array(9).fill(77), new Array(9).fill(255)) === 127, 'one tone');
  // Two tones alone: any level between splits them, so the middle one.
  const two = Array.from({ length: 20 }, (_, i) => (i % 2 ? 255 : 0));
  assert(levelOf(two, new Array(20).fill(255)) === 127, 'black and white');
});

// The page's preparation done plainly, to hold the pipeline's bitmaps to.
function prepared(rows, { specks = 0, trim = false, rotate = 0, mirror = false, invert = false }) {
  let g = rows.map((r) => [...r].map((c) => ((c === '#') !== invert ? '#' : '.')));
  if (specks > 1) {
    const flip = (y, x) => (g[y][x] = g[y][x] === '#' ? '.' : '#');
    flip(...(invert ? [9, 12] : [20, 33]));
    flip(...(invert ? [20, 33] : [9, 12]));
  }
  if (trim) {
    const ys = g.map((r, y) => (r.includes('#') ? y : -1)).filter((y) => y >= 0);
    const xs = g[0].map((_, x) => (g.some((r) => r[x] === '#') ? x : -1)).filter((x) => x >= 0);
    g = g.slice(ys[0], ys[ys.length - 1] + 1).map((r) => r.slice(xs[0], xs[xs.length - 1] + 1));
  }
  for (let turn = 0; turn < rotate / 90; turn++) g = g[0].map((_, x) => g.map((r) => r[x]).reverse());
  if (mirror) g = g.map((r) => [...r].reverse());
  return g.map((r) => r.join(''));
}

await check('the pipeline: each path gives the pixels asked for, and the design the command line makes of them', () => {
  const width = ART[0].length;
  const lum = Uint8Array.from(ART.join(''), (c) => (c === '#' ? 0 : 255));
  const image = pictureOf(width, ART.length, lum);
  const png = { name: 'art.png', kind: 'PNG', bytes: new Uint8Array(8), layout: null, image };
  const file = bmp([...ART].reverse());
  const mono = { name: 'art.bmp', kind: 'BMP', bytes: file, layout: session.inspect(file), image: null };
  const memo = {};
  for (const source of [png, mono]) {
    for (const step of [
      {}, { invert: true }, { rotate: 90 }, { rotate: 180 }, { rotate: 270 }, { mirror: true },
      { rotate: 90, mirror: true }, { trim: true }, { specks: 2 }, { specks: 2, invert: true },
      { specks: 2, trim: true, rotate: 270, mirror: true }, { anchor: 'centre' },
      { trim: true, anchor: 'centre', settings: ['7', '1', '-30000', '100'] },
      { anchor: 'bottom-left', settings: ['10', '1', '1000', '500'] }, { anchor: 'top-right', rotate: 90 },
      { anchor: 'bottom-right', mirror: true, settings: ['3', '1', '-7', '9'] }, { anchor: 'top-left', specks: 2 },
    ]) {
      const job = { ...JOB, ...step };
      const what = `${source.name} ${JSON.stringify(step)}`;
      const made = prepare(job, source, session, memo);
      assert(made.asIs === (source === mono), `${what}: taken as it is: ${made.asIs}`);
      const got = pixelsOf(session, made.bmp, 'made');
      assert(rowsOf(got.width, got.set).join('\n') === prepared(ART, step).join('\n'),
        `${what}: pixels\n${rowsOf(got.width, got.set).join('\n')}`);
      both(what, made.bmp, made.settings);
      // The anchor lands on the offsets: the drawn extent's centre or corner, as the
      // native program's design places it.
      if (job.anchor !== 'corner') {
        const at = job.settings.slice(2).map((t) => session.setting(t));
        const items = nativeItems(runNative(['in.bmp', 'out.asc', ...made.settings],
          { 'in.bmp': made.bmp }).design.toString('latin1'));
        const w = session.setting(job.settings[0]) / 2;
        const box = [Math.min(...items.map((i) => i[0])) - w, Math.min(...items.map((i) => i[1])) - w,
          Math.max(...items.map((i) => i[0] + i[2])) + w, Math.max(...items.map((i) => i[1])) + w];
        const [fx, fy] = ANCHORS[job.anchor];
        const point = [box[0] + fx * (box[2] - box[0]), box[1] + fy * (box[3] - box[1])];
        assert(Math.abs(point[0] - at[0]) <= 0.5 && Math.abs(point[1] - at[1]) <= 0.5,
          `${what}: the anchor at ${point}, not ${at}`);
      }
    }
  }
  // A centre whose corner the offsets cannot hold is refused in words, the limit the core's.
  let refused = null;
  try {
    prepare({ ...JOB, anchor: 'centre', settings: ['100', '1', '-32700', '0'] }, png, session, memo);
  } catch (e) {
    refused = e.message;
  }
  assert(refused && refused.includes('beyond what the offsets can hold'), `refused: ${refused}`);
  // A bitmap the core refuses, taken as it is and prepared, is refused by the core's outcome.
  const cut = file.subarray(0, file.length - 3);
  const broken = { ...mono, bytes: cut, layout: session.inspect(cut) };
  let core = null;
  try {
    prepare({ ...JOB, invert: true }, broken, session, memo);
  } catch (e) {
    core = e.core;
  }
  assert(core && core.outcome === 'readerror' && core.status === -3, `core: ${JSON.stringify(core)}`);
});

await check('messages between the page and its worker are the types both know, and the page moves between its four states only', () => {
  const m = message('failed', { id: 3, words: 'no', core: null });
  assert(dispatch(m, { failed: (x) => x.words }) === 'no', 'dispatched');
  for (const bad of [() => message('failed', { id: 3, words: 'no' }), () => message('nosuch', {}),
    () => message('run', { id: 1, file: null, options: {}, extra: 1 }),
    () => dispatch({ type: 'opened' }, { failed() {} })]) {
    let threw = false;
    try {
      bad();
    } catch {
      threw = true;
    }
    assert(threw, `accepted: ${bad}`);
  }
  let s = 'empty';
  for (const [event, to] of [['start', 'busy'], ['finished', 'done'], ['start', 'busy'],
    ['failed', 'failed'], ['start', 'busy'], ['start', 'busy'], ['finished', 'done']]) {
    s = next(s, event);
    assert(s === to, `${event}: ${s}, not ${to}`);
  }
  let threw = false;
  try {
    next('done', 'finished');
  } catch {
    threw = true;
  }
  assert(threw, 'finished twice');
});

// File names a designer's files have, each as the page names its downloads.
const NAMES = ["bob's final logo (v2)", 'a & b', 'x^y', '100% logo!', 'plain', 'tab\tname', 'semi;colon,comma=eq',
  'dollar $HOME `tick`', 'curly ’quote’ “dq”', 'paren (1) [2] {3}', '-starts-with-dash', '@at', 'Ωmega 日本語',
  '~tilde', 'a  two  spaces', '#hash'].map((n) => safeStem(n));

await check('the shown command reads as the same arguments in each shell', () => {
  const argsOf = (stem, i = 0) => [...(i % 2 ? ['--part=LOGO_2', '--level', '21:14', '--level', '26', '--'] : []),
    `${stem}-1bit.bmp`, `${stem}.asc`, '10', '-26', '0', '-32768'];
  // The POSIX form, run by sh with printf in rastlin's place.
  for (const [i, stem] of NAMES.entries()) {
    const args = argsOf(stem, i);
    const posix = commands(args).find((f) => f.shells.includes('Linux')).text;
    const out = execFileSync('sh', ['-c', `rastlin() { printf '[%s]\\n' "$@"; }; ${posix}`]).toString();
    same(Buffer.from(out), Buffer.from(args.map((a) => `[${a}]\n`).join('')), `sh: ${posix}`);
  }
  // No name keeps what cmd expands in quotes.
  for (const stem of NAMES) assert(!/[%!]/.test(stem), `${stem} keeps % or !`);
  // PowerShell, by its rules (no PowerShell here): a double-quoted word expands $ and the
  // backtick and ends at any double quote, typographic ones too; a single-quoted one ends
  // at any single quote, typographic ones too, doubled to stay.
  for (const [name, want] of [
    ["bob's final logo (v2)", `"bob's final logo (v2)"`], ['dollar $HOME `tick`', "'dollar $HOME `tick`'"],
    ['curly ’quote’ “dq”', "'curly ’’quote’’ “dq”'"], ['-starts-with-dash', '"-starts-with-dash"'],
    ['-5', '-5'], ['@at', '"@at"'], ['a,b', '"a,b"'], ['plain.asc', 'plain.asc'], ['--', '"--"'],
    ['--part=LOGO', '"--part=LOGO"'], ['21:14', '21:14'],
  ]) {
    assert(powershellWord(name) === want, `PowerShell: ${name} as ${powershellWord(name)}, not ${want}`);
  }
  for (const name of NAMES) {
    const w = powershellWord(name);
    if (w.startsWith('"')) assert(!/[$`"\u201c\u201d\u201e]/.test(w.slice(1, -1)), `PowerShell: ${w}`);
    if (w.startsWith("'")) {
      const inner = w.slice(1, -1).replace(/(['\u2018\u2019\u201a\u201b])\1/g, '');
      assert(!/['\u2018\u2019\u201a\u201b]/.test(inner), `PowerShell: ${w}`);
    }
  }
  assert(cmdWord('plain.bmp') === 'plain.bmp' && cmdWord('a & b.bmp') === '"a & b.bmp"', 'cmd words');
  assert(posixWord("bob's") === "'bob'\\''s'", 'POSIX words');
  const forms = commands(argsOf('plain'));
  assert(forms.length === 2 && forms[0].shells.includes('Linux'), 'one form for cmd and POSIX where they agree');
});

await check('the cmd form reads as the same arguments in cmd (under Wine, with a program that echoes them)', () => {
  if (!have('wine') || !have('x86_64-w64-mingw32-gcc')) {
    console.log('     (skipped: needs wine and x86_64-w64-mingw32-gcc)');
    return;
  }
  const dir = scratch();
  try {
    fs.writeFileSync(path.join(dir, 'echo.c'), '#include <stdio.h>\n#include <windows.h>\n' +
      '#include <shellapi.h>\nint main(void) { int n = 0; wchar_t** v = CommandLineToArgvW(' +
      'GetCommandLineW(), &n); for (int i = 1; i < n; ++i) { char b[4096]; WideCharToMultiByte(' +
      'CP_UTF8, 0, v[i], -1, b, sizeof b, NULL, NULL); printf("[%s]\\n", b); } printf("--\\n"); return 0; }\n');
    // The same argument rules as rastlin.exe, which reads CommandLineToArgvW too.
    execFileSync('x86_64-w64-mingw32-gcc', ['-o', path.join(dir, 'rastlin.exe'), path.join(dir, 'echo.c'), '-lshell32']);
    // Run from a batch file (Wine's cmd loses piped lines after a program): with no % or !
    // in a name, cmd reads a line of a batch file as it reads one typed at the prompt. A
    // tab cannot be typed at the prompt, and a batch file is read in the OEM code page.
    const stems = NAMES.filter((n) => /^[\x20-\x7e]*$/.test(n));
    // With the options too, every other one.
    const cases = stems.map((stem, i) => [...(i % 2 ? ['--part=LOGO_2', '--level', '21:14', '--'] : []),
      `${stem}-1bit.bmp`, `${stem}.asc`, '10', '-26', '0', '-32768']);
    fs.writeFileSync(path.join(dir, 'lines.cmd'), `@echo off\r\n${cases.map((a) => commands(a)[0].text).join('\r\n')}\r\n`);
    const env = { ...process.env, WINEDEBUG: '-all', WINEPREFIX: path.join(root, 'build-web/wine-shell') };
    const r = spawnSync('wine', ['cmd', '/c', 'lines.cmd'], { cwd: dir, env, timeout: 240000 });
    const got = r.stdout.toString('utf8').replace(/\r\n/g, '\n').split('--\n').map((b) => [...b.matchAll(/^\[(.*)\]$/gm)].map((m) => m[1]));
    cases.forEach((args, i) => {
      assert(JSON.stringify(got[i]) === JSON.stringify(args),
        `cmd read ${commands(args)[0].text} as ${JSON.stringify(got[i])}`);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Each line a design draws, on the board: [x0, y0, x1, y1, width, level, copper], in the
// order written; a part's pieces placed at its part (neither turned nor mirrored, as the
// core writes it), loose lines at their items; copper for a COPOPN piece (of a COPPER
// item), not for OPEN (of LINES).
function drawnLines(text) {
  const lines = text.split('\n');
  const out = [];
  const part = lines.indexOf('*PART*       ITEMS');
  let at = [0, 0];
  if (part >= 0) {
    const placed = /^(\S+) (\S+) (-?\d+) (-?\d+) 0 U N 0 -1 0 -1 0$/.exec(lines[part + 4]);
    assert(placed, `the part: ${lines[part + 4]}`);
    at = [Number(placed[3]), Number(placed[4])];
  }
  const header = /^QXPOLY\d+\s+(LINES|COPPER)\s+(-?\d+)\s+(-?\d+)\s+1$/;
  for (let i = 0; i < lines.length; i++) {
    const piece = /^(OPEN|COPOPN)\s+2\s+(-?\d+)\s+(-?\d+)$/.exec(lines[i]);
    if (!piece) continue;
    const head = header.exec(lines[i - 1]);
    const copper = piece[1] === 'COPOPN';
    if (head) assert((head[1] === 'COPPER') === copper, `item at ${i}: ${lines[i - 1]} | ${lines[i]}`);
    const origin = head ? [Number(head[2]), Number(head[3])] : at;
    const a = /^(-?\d+)\s+(-?\d+)$/.exec(lines[i + 1]);
    const b = /^(-?\d+)\s+(-?\d+)$/.exec(lines[i + 2]);
    assert(a && b, `line at ${i + 1}: ${lines.slice(i, i + 3).join(' | ')}`);
    out.push([origin[0] + Number(a[1]), origin[1] + Number(a[2]), origin[0] + Number(b[1]),
      origin[1] + Number(b[2]), Number(piece[2]), Number(piece[3]), copper]);
  }
  return out;
}

await check('a part draws the lines of the loose lines, on every level, where the preview puts them', () => {
  const next = random(77);
  for (let c = 0; c < 30; c++) {
    const width = 1 + Math.floor(next() * 60);
    const height = 1 + Math.floor(next() * 9);
    const set = Uint8Array.from({ length: width * height }, () => (next() < 0.4 ? 1 : 0));
    const page = encodeMono(set, width, height);
    const settings = [String(Math.floor(next() * 30) - 5), String(Math.floor(next() * 30)),
      String(Math.floor(next() * 20000) - 10000), String(Math.floor(next() * 20000) - 10000)];
    const more = Array.from({ length: c % 4 }, () => ({ level: Math.floor(next() * 40), width: Math.floor(next() * 30) }));
    const lines = drawnLines(Buffer.from(session.convert(page, settings, { more }).design).toString('latin1'));
    const part = drawnLines(Buffer.from(session.convert(page, settings, { form: 'part', name: 'p', more })
      .design).toString('latin1'));
    // As the preview places them: each run once per drawing, the settings' own first.
    const { runs } = session.trace(page);
    const place = session.placement(settings);
    const drawings = [{ level: session.setting(settings[1]), width: place.width }, ...more];
    // Copper levels are copper where the command line would have options: in a part, or
    // with drawings more.
    const wanted = (options) => {
      const want = [];
      for (const d of drawings) {
        const copper = options && d.level >= 1 && d.level <= 20;
        assert(session.copper(d.level, options && !more.length ? 'part' : 'lines', more.length) === copper,
          `case ${c}: level ${d.level} copper ${!copper} in the core`);
      }
      for (let i = 0; i < runs.length; i += 3) {
        const x = place.x + place.pitch * runs[i + 1];
        const y = place.y + place.pitch * runs[i];
        for (const d of drawings) {
          want.push([x, y, x + place.pitch * (runs[i + 2] - 1) + place.reach, y, d.width, d.level,
            options && d.level >= 1 && d.level <= 20]);
        }
      }
      return want;
    };
    same(Buffer.from(JSON.stringify(lines)), Buffer.from(JSON.stringify(wanted(more.length > 0))),
      `case ${c}: the loose lines`);
    same(Buffer.from(JSON.stringify(part)), Buffer.from(JSON.stringify(wanted(true))), `case ${c}: the part`);
  }
});

await check('each level in its own colour, the narrower on top and of two as wide the first', () => {
  // Every canvas pixel shows the narrowest drawing that covers it, of two as wide the one
  // given first: each drawing rendered alone says which cover it.
  const next = random(31);
  for (let c = 0; c < 40; c++) {
    const n = 1 + Math.floor(next() * 30);
    const runs = Uint32Array.from({ length: 3 * n }, (_, i) => (i % 3 === 0 ? Math.floor(next() * 12)
      : i % 3 === 1 ? Math.floor(next() * 40) : 1 + Math.floor(next() * 8)));
    const place = session.placement(['4', '1', '0', '0']);
    const widths = Array.from({ length: 1 + Math.floor(next() * 4) }, () => [4, 2, 9, 4, 0, 13][Math.floor(next() * 6)]);
    const map = { ax: 3, ay: 60, k: 1.3 };
    const cw = 230;
    const ch = 80;
    const alone = widths.map((w) => {
      const cover = new Uint8Array(cw * ch);
      renderDesign(runs, { ...place, width: w }, map, cover, cw, ch);
      return cover;
    });
    const got = new Uint16Array(cw * ch);
    renderDrawings(runs, place, widths, map, got, cw, ch);
    for (let p = 0; p < got.length; p++) {
      let top = 0;
      widths.forEach((w, i) => {
        if (alone[i][p] && (!top || w < widths[top - 1])) top = i + 1;
      });
      assert(got[p] === top, `case ${c}, widths ${widths}: pixel ${p} shows ${got[p]}, not ${top}`);
    }
    same(Uint16Array.from(paintOrder(widths)), Uint16Array.from(widths.map((_, i) => i)
      .sort((a, b) => widths[b] - widths[a] || b - a)), `case ${c}: paint order`);
  }
  // A colour a level: the same for the same level, another for every other.
  const levels = [1, 21, 26, 2, 28, 29, 21, 7, 1, 100, 101, 102]; // ten levels, ten colours
  const { colours: each } = session.levelColours(levels);
  const colours = each.map(String);
  levels.forEach((l, i) => levels.forEach((m, j) => {
    assert((l === m) === (colours[i] === colours[j]), `levels ${l} and ${m}: ${colours[i]}, ${colours[j]}`);
  }));
});

await check('the page names and colours each level as the preview does, copper and board alike', () => {
  const preview = process.env.RASTLIN_PREVIEW || path.join(path.dirname(native), 'rastlin-preview');
  const art = bmp(['##.#', '#..#', '####']);
  const more = (...levels) => levels.map((level, i) => ({ level, width: 10 + 2 * (i % 3) }));
  const designs = [
    ['one level', ['10', '1', '0', '0'], {}],
    ['six arguments on silkscreen', ['10', '26', '0', '0'], {}],
    ['copper with mask and silkscreen', ['10', '1', '0', '0'], { more: more(21, 26) }],
    ['a part of every default and more levels than colours', ['10', '1', '0', '0'],
      { form: 'part', name: 'P', more: more(2, 5, 28, 29, 22, 23, 40, 1, 41, 42, 43) }],
    ['levels of no kind first', ['10', '7000', '0', '0'], { more: more(300, 2, 21) }],
    ['filled shapes on copper and mask', ['10', '1', '0', '0'], { shapes: true, more: more(21) }],
  ];
  const dir = scratch();
  try {
    for (const [what, settings, design] of designs) {
      const r = session.convert(art, settings, design);
      assert(r.status === 0, `${what}: ${r.message}`);
      const asc = path.join(dir, 'd.asc');
      const svgFile = path.join(dir, 'd.svg');
      fs.writeFileSync(asc, r.design);
      const ran = spawnSync(preview, [asc, svgFile]);
      assert(ran.status === 0, `${what}: the preview says ${ran.stderr}`);
      const svg = fs.readFileSync(svgFile, 'utf8');
      // The page's legend, from the core: each drawing's level, colour, name and copper.
      const levels = [session.setting(settings[1]), ...(design.more || []).map((d) => d.level)];
      const { board, colours } = session.levelColours(levels);
      const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      assert(svg.includes(`fill="${hex(board)}"/>\n<g fill="none" stroke="${hex(colours[0])}"`),
        `${what}: the preview's board and first level are not the page's ${hex(board)}, ${hex(colours[0])}`);
      const lines = [...svg.matchAll(/<rect [^>]*fill="(#[0-9a-f]{6})"[^>]*\/>\n<text [^>]*>([^<]*)<\/text>/g)]
        .map((m) => [m[1], m[2]]);
      // The first nine levels with a line each, in the order they first appear; the
      // others on one line, all in its colour.
      const seen = [...new Set(levels)];
      const want = seen.slice(0, 9).map((level) => {
        const name = session.levelName(level);
        const copper = session.copper(level, design.form || 'lines', (design.more || []).length, design.shapes);
        return [hex(colours[levels.indexOf(level)]), `level ${level}${name ? ` (${name})` : ''}${copper ? ', copper' : ''}`];
      });
      const past = new Set(seen.slice(9).map((level) => hex(colours[levels.indexOf(level)])));
      assert(past.size <= 1, `${what}: the levels past the colours in ${[...past]}`);
      if (past.size) want.push([...past, 'other levels']);
      const got = seen.length > 1 ? lines : [];
      same(Buffer.from(JSON.stringify(got)), Buffer.from(JSON.stringify(seen.length > 1 ? want : [])),
        `${what}: the preview's legend against the page's`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  // Copper in copper's colour, mask violet, silkscreen white, on the board's dark green.
  const { board, colours } = session.levelColours([1, 21, 26, 2]);
  assert(JSON.stringify([board, ...colours]) === JSON.stringify([[15, 42, 31], [227, 179, 92], [199, 125, 255],
    [240, 240, 240], [255, 107, 107]]), `colours ${JSON.stringify(colours)}`);
  assert(['top copper', 'inner copper', 'bottom silkscreen', ''].join() ===
    [1, 12, 29, 30].map((l) => session.levelName(l)).join(), 'the levels\' names');
});

await check('a level added reads as --level reads it, and makes the drawing the command line makes', () => {
  const f = bmp(['#..##', '.###.']);
  const rows = [
    [{ level: '21', mode: 'expansion', value: '2' }, 21, 14], [{ level: '26', mode: 'scale' }, 26, 10],
    [{ level: '1', mode: 'width', value: '7' }, 1, 7], [{ level: 'other', other: '32767', mode: 'width', value: '0' }, 32767, 0],
    [{ level: 'other', other: ' 0 ', mode: 'expansion', value: '-5' }, 0, 0], [{ level: '28', mode: 'expansion', value: '2.5' }, 28, 15],
    [{ level: '29', mode: 'width', value: '32767' }, 29, 32767], [{ level: '2', mode: 'expansion', value: '+.5' }, 2, 11],
  ];
  for (const [row, level, width] of rows) {
    const d = drawingOf(row, 10);
    assert(!d.problem && d.level === level && d.width === width, `${JSON.stringify(row)}: ${JSON.stringify(d)}`);
    const cli = runNative([...d.words, 'in.bmp', 'out.asc', '10', '5', '0', '0'], { 'in.bmp': f }, 'out.asc');
    assert(cli.status === 0, `${d.words}: status ${cli.status}`);
    const second = drawnLines(cli.design.toString('latin1'))[1];
    assert(second[4] === width && second[5] === level && second[6] === (level >= 1 && level <= 20),
      `${d.words}: drawn ${second}`);
  }
  // What the page refuses as typed, the command line refuses too.
  for (const [row, typed] of [
    [{ level: 'other', other: '32768', mode: 'scale' }, '32768'], [{ level: 'other', other: '-1', mode: 'scale' }, '-1'],
    [{ level: 'other', other: '1.5', mode: 'scale' }, '1.5'], [{ level: 'other', other: '', mode: 'scale' }, ''],
    [{ level: 'other', other: 'x', mode: 'scale' }, 'x'], [{ level: '21', mode: 'width', value: '40000' }, '21:40000'],
    [{ level: '21', mode: 'width', value: '-3' }, '21:-3'], [{ level: '21', mode: 'width', value: '2.0' }, '21:2.0'],
    [{ level: '21', mode: 'width', value: '' }, '21:'],
  ]) {
    const d = drawingOf(row, 10);
    assert(d.problem, `${JSON.stringify(row)} taken: ${JSON.stringify(d)}`);
    const cli = runNative(['--level', typed, 'in.bmp', 'out.asc', '10', '5', '0', '0'], { 'in.bmp': f }, 'out.asc');
    assert(cli.status === -1 && cli.design === null, `--level ${typed}: status ${cli.status}`);
  }
  for (const [value, scale] of [['1.3', 10], ['0.1', 10], ['20000', 10], ['-6', 10], ['x', 10], ['', 10], ['1', -5]]) {
    const d = drawingOf({ level: '21', mode: 'expansion', value }, scale);
    assert(d.problem, `expansion ${value} at ${scale} taken: ${JSON.stringify(d)}`);
  }
  // As wide as the scale: the scale as the core reads it, whatever that is.
  assert(drawingOf({ level: '26', mode: 'scale' }, -12).width === -12, 'a negative scale');
  let refused = '';
  try {
    designOf({ form: 'lines', name: '', rows: [rows[0][0], { level: 'other', other: 'x', mode: 'scale' }] }, session, 10);
  } catch (e) {
    refused = e.message;
  }
  assert(refused.startsWith('Level added 2: “x” is no level number'), refused);
});

await check('a part named after the design file is named as the command line names it', () => {
  const f = bmp(['#']);
  for (const stem of ['logo', "bob's logo (v2)", 'a.b.c', '.hidden', 'Ωmega 日本語', 'x'.repeat(40), 'dir\\name',
    'trail\\', 'a_b-c', '-dash', '--dashes', '1234567890123456789']) {
    const args = optionWordsFor({ form: 'part', name: session.partname(nameAfter(stem)), more: [] }, stem);
    const cli = runNative(['--part', ...args.slice(1)], { [`${stem}-1bit.bmp`]: f }, `${stem}.asc`);
    const { name } = said(cli.consoleBytes.toString('utf8'));
    assert(cli.status === 0 && name === session.partname(nameAfter(stem)),
      `${stem}: the program names it ${name}, the page ${session.partname(nameAfter(stem))}`);
    assert(/^[A-Z0-9_]{1,16}$/.test(name), `${stem}: ${name}`);
  }
});

// The shown command's arguments for a design and a file stem, settings 10 1 0 0.
function optionWordsFor(design, stem) {
  const files = [`${stem}-1bit.bmp`, `${stem}.asc`];
  return [...optionWords(design, files[0]), ...files, '10', '1', '0', '0'];
}

await check('the part and the levels added: the shown POSIX command, run, writes the design the page offers', () => {
  const width = ART[0].length;
  const lum = Uint8Array.from(ART.join(''), (c) => (c === '#' ? 0 : 255));
  const source = { name: 'art.png', kind: 'PNG', bytes: new Uint8Array(8), layout: null,
    image: pictureOf(width, ART.length, lum) };
  const mask = { level: '21', other: '', mode: 'expansion', value: '2' };
  const designs = [
    { form: 'part', name: 'bob’s “logo” (v2) & 100%! $HOME `x` Ωmega', rows: [mask] },
    { form: 'part', name: nameAfter("bob's final logo (v2)"), rows: [] },
    { form: 'lines', name: '', rows: [mask, { level: 'other', other: '7', mode: 'width', value: '3' },
      { level: '26', other: '', mode: 'scale', value: '' }] },
    { form: 'part', name: 'x', rows: [{ level: '28', other: '', mode: 'width', value: '0' }] },
  ];
  const stems = ["bob's final logo (v2)", '--dashes', 'plain', 'a & b', 'curly ’quote’ “dq”'];
  designs.forEach((d, c) => {
    const stem = stems[c % stems.length];
    const made = prepare({ ...JOB, settings: ['8', '1', '100', '-40'], design: d }, source, session, {});
    const web = session.convert(made.bmp, made.settings, made.design);
    assert(web.status === 0, `design ${c}: status ${web.status}`);
    const files = [`${stem}-1bit.bmp`, `${stem}.asc`];
    const args = [...optionWords(made.design, files[0]), ...files, ...made.settings.map((t) => String(session.setting(t)))];
    const posix = commands(args).find((f) => f.shells.includes('Linux')).text;
    const dir = scratch();
    try {
      fs.writeFileSync(path.join(dir, files[0]), made.bmp);
      execFileSync('sh', ['-c', `rastlin() { "$RASTLIN" "$@"; }; ${posix}`],
        { cwd: dir, env: { ...process.env, RASTLIN: native }, stdio: ['ignore', 'pipe', 'pipe'] });
      same(fs.readFileSync(path.join(dir, files[1])), web.design, `design ${c}: ${posix}`);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    if (stem.startsWith('--')) assert(args.includes('--'), `${stem}: no -- before the files`);
  });
  // Loose lines on the settings' level alone: the six arguments, no option.
  assert(optionWords(designOf(undefined, session, 10), '--x.bmp').length === 0, 'options for the plain form');
});

await check('what a file states of its size: PNG, JPEG, GIF and WebP headers, and SVG lengths', () => {
  const be = (...v) => Buffer.concat(v.map((n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; }));
  const phys = Buffer.concat([be(11811, 5906), Buffer.from([1])]); // 300 and 150 dpi
  const withDpi = png(3, 2, new Uint8Array(24), [['pHYs', phys]]);
  let f = headerFacts(kindOf(withDpi), withDpi);
  assert(f.width === 3 && f.height === 2 && Math.abs(f.dpi[0] - 300) < 0.05 && Math.abs(f.dpi[1] - 150) < 0.05,
    `PNG: ${JSON.stringify(f)}`);
  f = headerFacts('PNG', png(3, 2, new Uint8Array(24)));
  assert(f.dpi === null, 'a PNG without pHYs states no size');
  const unitless = png(3, 2, new Uint8Array(24), [['pHYs', Buffer.concat([be(1, 1), Buffer.from([0])])]]);
  assert(headerFacts('PNG', unitless).dpi === null, 'a pHYs of unit 0 is a shape, not a size');
  // JPEG: SOI, APP0 JFIF at 72 dots a centimetre, SOF0 of 640 x 480.
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 2, 2, 0, 72, 0, 72, 0, 0,
    0xff, 0xc0, 0, 17, 8, 0x01, 0xe0, 0x02, 0x80, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  f = headerFacts(kindOf(jpeg), jpeg);
  assert(f.width === 640 && f.height === 480 && Math.abs(f.dpi[0] - 182.88) < 0.01, `JPEG: ${JSON.stringify(f)}`);
  const gif = Buffer.from('GIF89a\x20\x03\x58\x02\0\0\0\0', 'latin1');
  f = headerFacts(kindOf(gif), gif);
  assert(f.width === 800 && f.height === 600, `GIF: ${JSON.stringify(f)}`);
  assert(headerFacts('PNG', Buffer.from([0x89, 0x50])).width === null, 'a cut header says nothing');
  for (const [w, h, box, mils] of [
    ['25mm', '10mm', null, [984.25, 393.7]], ['1in', null, '0 0 2 1', [1000, 500]],
    ['300', '100', null, [3125, 1041.67]], [null, null, '0 0 96 48', [1000, 500]],
    ['72pt', '2.54cm', null, [1000, 1000]], ['50%', '50%', '0 0 192 96', [2000, 1000]],
  ]) {
    const got = svgSize(w, h, box);
    assert(got && got.mils.every((v, i) => Math.abs(v - mils[i]) < 0.01), `${w} ${h} ${box}: ${JSON.stringify(got)}`);
  }
  assert(svgSize(null, null, null) === null, 'no size at all');
  assert(mmToMils('25.4') === 1000 && mmToMils(' -1 ') === -39 && mmToMils('1,5') === null && mmToMils('') === null, 'mm');
});

await check('pixels that touch only at a corner, and the share of the edge drawn, from the core\'s runs', () => {
  // A plain count over the pixels to hold the runs' to.
  const next = random(61);
  for (let c = 0; c < 200; c++) {
    const width = 1 + Math.floor(next() * 30);
    const height = 1 + Math.floor(next() * 12);
    const set = Uint8Array.from({ length: width * height }, () => (next() < next() ? 1 : 0));
    const at = (x, y) => (x >= 0 && y >= 0 && x < width && y < height ? set[y * width + x] : 0);
    let corners = 0;
    let edge = 0;
    let ring = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        if (at(x, y) && at(x + 1, y + 1) && !at(x + 1, y) && !at(x, y + 1)) corners++;
        if (at(x + 1, y) && at(x, y + 1) && !at(x, y) && !at(x + 1, y + 1)) corners++;
        if (x === 0 || y === 0 || x === width - 1 || y === height - 1) {
          ring++;
          edge += at(x, y);
        }
      }
    }
    // Bottom-up and top-down files: the core hands their rows over in opposite orders.
    const rows = rowsOf(width, set);
    const { runs } = session.trace(c % 2 ? bmp(rows, { topdown: true }) : bmp([...rows].reverse()));
    assert(cornerContacts(runs) === corners, `case ${c}: ${cornerContacts(runs)} corners, not ${corners}`);
    const got = shares(runs, width, height);
    assert(Math.abs(got.edge - edge / ring) < 1e-9, `case ${c}: edge share`);
    assert(Math.abs(got.fill - set.reduce((n, v) => n + v, 0) / set.length) < 1e-9, `case ${c}: fill share`);
  }
});

await check('kept settings: what an input cannot take is dropped and named; the made-with line names every change', () => {
  const schema = {
    dither: { kind: 'choice', choices: ['none', 'ordered', 'diffusion'], label: 'Method' },
    invert: { kind: 'check', label: 'Invert' },
    level: { kind: 'number', min: 0, max: 255, required: true, label: 'Threshold' },
    target: { kind: 'number', min: 0, label: 'Width' },
    scale: { kind: 'text', label: 'Scale' },
  };
  const { values, rejected } = validKept({ dither: 'floyd', invert: 'yes', level: '300', target: '', scale: '7', other: 1 }, schema);
  assert(JSON.stringify(values) === JSON.stringify({ target: '', scale: '7' }), `kept ${JSON.stringify(values)}`);
  assert(JSON.stringify(rejected.map((r) => r[0])) === JSON.stringify(['Method', 'Invert', 'Threshold']), `${rejected}`);
  const all = madeWith({ ...JOB, mirror: true, rotate: 90, specks: 3, dither: 'ordered', invert: true, trim: true,
    transparent: false, anchor: 'centre' }, { level: 140, auto: false, pinned: false, width: 'resized', specks: '3 px' });
  for (const word of ['mirrored', 'turned 90° clockwise', 'cleaned up', 'resized', 'threshold 140 set by hand',
    'ordered dither', 'inverted', 'transparent pixels', 'trimmed', 'centre']) {
    assert(all.some((w) => w.includes(word)), `made-with misses ${word}: ${all}`);
  }
  assert(madeWith(JOB, { level: 127, auto: true }).length === 0, 'defaults say nothing');
  // A list keeps the entries its item takes and names each other one by its place.
  const list = { levels: { kind: 'list', label: 'Level added', item: (r) => typeof r === 'object' && r.level === '21' } };
  const kept = validKept({ levels: [{ level: '21' }, { level: '99' }, 'x'] }, list);
  assert(JSON.stringify(kept.values.levels) === '[{"level":"21"}]', `kept ${JSON.stringify(kept.values)}`);
  assert(JSON.stringify(kept.rejected.map((r) => r[0])) === '["Level added 2","Level added 3"]', `${kept.rejected}`);
  assert(validKept({ levels: 'x' }, list).rejected.length === 1 && !('levels' in validKept({ levels: 'x' }, list).values),
    'a list that is no list');
  const words = designWords(designOf({ form: 'part', name: 'a b', rows: [{ level: '21', mode: 'expansion', value: '2' }] },
    session, 10), session.levelName);
  assert(JSON.stringify(words) === JSON.stringify(['one part, A_B',
    'also on level 21 (top solder mask), 14 mils wide (the scale + 2 × 2 mils)']), `design words: ${words}`);
  assert(designWords(designOf(undefined, session, 10), session.levelName).length === 0, 'loose lines on one level say nothing');
});

await check('Width is the drawn artwork\'s, as the file says or measured; an SVG drawn at the size asked for', () => {
  // A 200 x 100 image with a 50 x 20 block in it and a speck, which clean-up removes at any
  // size (a speck that resampling makes appear and vanish leaves the width to the nearest
  // size tried, which the result line then says).
  const width = 200;
  const height = 100;
  const lum = new Uint8Array(width * height).fill(255);
  for (let y = 40; y < 60; y++) for (let x = 30; x < 80; x++) lum[y * width + x] = 0;
  lum[90 * width + 190] = lum[90 * width + 191] = 0;
  const image = pictureOf(width, height, lum);
  image.setDpi(254, 254);
  const source = { name: 'block.png', kind: 'PNG', bytes: new Uint8Array(8), layout: null, image, dpi: [254, 254] };
  const drawnAcross = (made) => {
    const { runs } = made;
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = 0; i < runs.length; i += 3) {
      lo = Math.min(lo, runs[i + 1]);
      hi = Math.max(hi, runs[i + 1] + runs[i + 2] - 1);
    }
    return hi - lo + 1;
  };
  for (const [step, across, frame] of [
    [{ target: 1000, specks: 30 }, 100, null], [{ target: 1000, specks: 30, trim: true }, 100, 100],
    [{ target: 12.7, unit: 'mm', specks: 30 }, 50, null], [{ target: 300, rotate: 90, specks: 30 }, 30, null],
    [{ target: 3000, specks: 200 }, 300, null],
  ]) {
    const made = prepare({ ...JOB, ...step }, source, session, {});
    const got = drawnAcross(made);
    assert(got === across, `${JSON.stringify(step)}: the drawing is ${got} px across, not ${across}`);
    if (frame) assert(made.width === frame, `${JSON.stringify(step)}: frame ${made.width}`);
    else assert(made.width > got, `${JSON.stringify(step)}: the frame went`);
    both(JSON.stringify(step), made.bmp, made.settings);
  }
  // As the file says: 254 dpi is 3.937 mils a pixel, at 10 mils a pixel 79 x 39.
  const asFile = prepare({ ...JOB, unit: 'file' }, source, session, {});
  assert(asFile.width === 79 && asFile.height === 39, `as the file says: ${asFile.width} x ${asFile.height}`);
  let said = '';
  try {
    const bare = pictureOf(width, height, lum);
    prepare({ ...JOB, unit: 'file' }, { ...source, image: bare, dpi: null }, session, {});
  } catch (e) {
    said = e.message;
  }
  assert(said.includes('states no physical size'), `without a size: ${said}`);
  // An SVG: drawn by the caller at each size asked for, never resampled.
  const asked = [];
  const disc = (w, h) => {
    asked.push([w, h]);
    const l = new Uint8Array(w * h).fill(255);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if (Math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) < w / 4) l[y * w + x] = 0;
    return pictureOf(w, h, l);
  };
  const svg = { name: 'disc.svg', kind: 'SVG', bytes: new Uint8Array(8), layout: null, image: null, dpi: null,
    svg: { mils: [984.25, 984.25] } };
  const own = prepare({ ...JOB }, svg, session, {}, disc);
  assert(own.width === 98 && own.height === 98 && JSON.stringify(asked) === '[[98,98]]', `own size ${JSON.stringify(asked)}`);
  const wide = prepare({ ...JOB, target: 600 }, svg, session, {}, disc);
  assert(drawnAcross(wide) === 60, `the disc is ${drawnAcross(wide)} px across`);
  assert(asked.every(([w, h]) => w === h), 'drawn out of shape');
});

await check('the page carries our licence and the notices of what its core holds, in a comment', () => {
  const page = fs.readFileSync(path.join(root, 'build-web/rastlin.html'), 'utf8');
  const comment = page.slice(page.indexOf('<!--'), page.indexOf('-->') + 3);
  assert(page.indexOf('<!--') < page.indexOf('<html'), 'the comment comes before the page');
  for (const file of ['LICENSE', 'cmake/notices/page.txt']) {
    const text = fs.readFileSync(path.join(root, file), 'utf8');
    assert(comment.includes(text), `${file} is not in the page's comment whole`);
  }
});

// ---- the preparation stage ---------------------------------------------------------------

// Images of every kind the page meets, small, from a seed: grain of any opacity, an opaque
// gradient with grain, a flat-colour shape on transparency with soft edges, blocks of ink
// on paper, and light artwork on transparency.
function sample(seed) {
  const next = random(seed);
  const pick = (n) => Math.floor(next() * n);
  const w = next() < 0.1 ? 1 + pick(3) : 1 + pick(48);
  const h = next() < 0.1 ? 1 + pick(3) : 1 + pick(40);
  const kind = pick(5);
  const rgba = new Uint8Array(4 * w * h);
  const colour = [pick(256), pick(256), pick(256)];
  const blocks = Array.from({ length: 1 + pick(4) }, () => [pick(w), pick(h), 1 + pick(w), 1 + pick(h)]);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const at = 4 * (y * w + x);
      let px;
      if (kind === 0) {
        const a = [0, 255, 255, pick(256)][pick(4)];
        px = [pick(256), pick(256), pick(256), a];
      } else if (kind === 1) {
        const v = Math.max(0, Math.min(255, Math.round((255 * (x + y)) / (w + h) + (next() - 0.5) * 60)));
        px = [v, v, v, 255];
      } else if (kind === 2 || kind === 4) {
        const r = Math.hypot(x - w / 2, y - h / 2) / (Math.min(w, h) / 2 + 0.01);
        const a = Math.max(0, Math.min(255, Math.round((1.1 - r) * 600)));
        const c = kind === 4 ? [255, 255, 255] : colour;
        px = [c[0] - (a < 255 && pick(3) === 0 ? 1 : 0), c[1], c[2], a].map((v) => Math.max(0, v));
      } else {
        const ink = blocks.some(([bx, by, bw, bh]) => x >= bx && x < bx + bw && y >= by && y < by + bh);
        const v = ink ? pick(40) : 215 + pick(40);
        px = [v, v, v, 255];
      }
      rgba.set(px, at);
    }
  }
  const scale = [10, 10, 5, 3, 1, 25, 0, -4, 7][pick(9)];
  const sized = pick(10);
  const unit = sized < 5 ? 'mil' : sized < 8 ? 'mm' : sized < 9 ? 'mil' : 'file';
  const target = sized >= 8 ? 0 : unit === 'mm' ? Math.round(next() * 150) / 10 : Math.round(next() * 80 * Math.abs(scale || 3) * 4) / 4;
  const far = pick(8) === 0;
  const job = {
    ...JOB,
    settings: [String(scale), String(pick(30)), String(far ? 32767 - pick(40) : pick(4000) - 2000), String(pick(4000) - 2000)],
    level: next() < 0.4 ? null : pick(256),
    invert: pick(4) === 0, transparent: pick(5) !== 0,
    dither: ['none', 'none', 'none', 'ordered', 'diffusion'][pick(5)],
    target, unit, rotate: [0, 0, 90, 180, 270][pick(5)], mirror: pick(3) === 0, trim: pick(3) === 0,
    specks: [0, 0, 2, 3, 6, 15][pick(6)],
    anchor: ['corner', 'corner', 'centre', 'bottom-left', 'bottom-right', 'top-left', 'top-right'][pick(7)],
  };
  const dpi = pick(3) === 0 ? null : [72 + pick(500), 72 + pick(500)];
  return { w, h, rgba, job, dpi };
}

// A sample as the core keeps it.
function corePicture({ w, h, rgba, dpi }) {
  const { picture } = session.picture(w, h);
  picture.rows(0, rgba);
  if (dpi) picture.setDpi(dpi[0], dpi[1]);
  return picture;
}

// What a preparation came to, as a few numbers and a digest of the bitmap: what the
// golden vectors keep.
function summary(r) {
  if (r.outcome !== 'none') return { outcome: r.outcome };
  const digest = crypto.createHash('sha256').update(r.bmp).digest('hex').slice(0, 24);
  return {
    outcome: 'none', bmp: digest, size: [r.width, r.height], level: r.level, offsets: r.offsets,
    empty: r.empty, specks: r.specks, pinholes: r.pinholes, drawn: r.drawn,
  };
}

// The core's preparation of each sample, as it made the bitmaps prepare.js (the page's
// preparation in JavaScript before the core had one) made, bit for bit: held to them.
// RASTLIN_GOLDEN=write writes them anew, for a change of rule that means to change them.
const GOLDEN = path.join(root, 'tests/web/prepared.json');
const SAMPLES = 400;

await check('the preparation stage makes the bitmaps it made as prepare.js, the golden vectors', () => {
  const write = process.env.RASTLIN_GOLDEN === 'write';
  const golden = write ? null : JSON.parse(fs.readFileSync(GOLDEN, 'utf8'));
  const kept = [];
  for (let seed = 1; seed <= SAMPLES; seed++) {
    const one = sample(seed);
    const { job } = one;
    const pic = corePicture(one);
    const s = summary(session.prepare(pic, preparationOf(job), job.settings, 100e6));
    pic.free();
    kept.push(s);
    if (golden) {
      assert(JSON.stringify(golden[seed - 1]) === JSON.stringify(s),
        `sample ${seed} (${one.w} x ${one.h}, ${JSON.stringify(preparationOf(job))}, settings ` +
        `${job.settings}): ${JSON.stringify(s)}, the golden vector ${JSON.stringify(golden[seed - 1])}`);
    }
  }
  if (write) fs.writeFileSync(GOLDEN, `[\n${kept.map((k) => JSON.stringify(k)).join(',\n')}\n]\n`);
  assert(kept.filter((k) => k.outcome === 'none').length > SAMPLES / 2, 'most samples prepare');
});

finish();
