// The page in Debian's Chromium, loaded over HTTP from 127.0.0.1 and from file://: what it
// downloads must be what the command line makes, and a failure must offer no download.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';
import { execFileSync } from 'node:child_process';
import { ART, assert, bmp, bmpOf, check, finish, native, random, root, runNative, same, scratch } from './harness.mjs';
import { gif } from './gif.mjs';
import { png } from './png.mjs';
import { rastlinSession } from '../../web/core.js';
import { nameAfter } from '../../web/levels.js';
import { pixelsOf } from '../../web/pipeline.js';

const page = process.env.RASTLIN_PAGE || path.join(root, 'build-web/rastlin.html');
const shot = process.env.RASTLIN_SCREENSHOT || path.join(root, 'build-web/rastlin-web.png');
const work = scratch();

function serve() {
  const html = fs.readFileSync(page);
  const server = http.createServer((req, res) => {
    if (req.url === '/' || req.url === '/rastlin.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function file(name, bytes) {
  const p = path.join(work, name);
  fs.writeFileSync(p, bytes);
  return p;
}

// A grey-level image with a transparent corner; R = G = B, so any luminance keeps the level.
function greyImage(width, height, seed) {
  const next = random(seed);
  const grey = new Uint8Array(width * height);
  const alpha = new Uint8Array(width * height);
  const rgba = new Uint8Array(4 * width * height);
  for (let i = 0; i < grey.length; i++) {
    grey[i] = Math.floor(next() * 256);
    alpha[i] = i % width < 3 && i < 3 * width ? 0 : 255;
    rgba.set([grey[i], grey[i], grey[i], alpha[i]], 4 * i);
  }
  return { grey, alpha, bytes: png(width, height, rgba) };
}

const require = createRequire(import.meta.url);
const session = rastlinSession(await require(process.env.RASTLIN_CORE_JS ||
  path.join(root, 'build-web/rastlin-core.js'))());

// Pixels of a downloaded bitmap, top row first, after checking it is the classic kind, in
// the standard form other programs read (the core is more lenient: it takes the rows'
// length from bfSize and never reads bfOffBits).
function readClassic(b) {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  assert(b[0] === 0x42 && b[1] === 0x4d, 'not BM');
  assert(v.getUint32(2, true) === b.length, 'bfSize is not the file size');
  assert(v.getUint32(14, true) === 40, 'not a 40-byte info header');
  assert(v.getUint16(26, true) === 1 && v.getUint16(28, true) === 1, 'not 1 plane of 1 bit');
  assert(v.getUint32(30, true) === 0, 'compressed');
  const width = v.getInt32(18, true);
  const height = v.getInt32(22, true);
  assert(height > 0, 'not stored bottom-up');
  const offset = v.getUint32(10, true);
  assert(offset === 62, 'not a two-entry palette');
  // Set pixels are the dark ones: entry 1 black, entry 0 white.
  same(b.subarray(54, 62), Buffer.from([255, 255, 255, 0, 0, 0, 0, 0]), 'palette');
  const stride = Math.ceil(width / 32) * 4;
  assert(b.length === offset + stride * height, 'rows not padded to 4 bytes');
  const set = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) set[y * width + x] = (b[row + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // The pixels any reader of the standard form finds are the ones the core reads.
  same(pixelsOf(session, b, 'offered').set, set, 'the core reads other pixels');
  return { width, height, set };
}

// The page's state once it has finished: 'done' or 'failed'.
async function settle(p) {
  // A setting just changed starts its run after the page's pause for typing (60 ms): until
  // then the state is still the last run's.
  await p.waitForTimeout(150);
  const state = await p.waitForFunction(() => {
    const s = document.body.dataset.state;
    return ['done', 'failed'].includes(s) && s;
  });
  return state.jsonValue();
}

async function openFile(p, name) {
  await p.evaluate(() => (document.body.dataset.state = 'opening'));
  await p.setInputFiles('#file', name);
  return settle(p);
}

async function converted(p, state) {
  assert(state === 'done', `not converted: ${await p.textContent('#error')}`);
}

async function download(p, button) {
  return (await downloadNamed(p, button)).bytes;
}

// Chromium drops now and then a download begun within a moment of the one before (about
// one click in fifteen 30 ms apart, none 100 ms apart): the suite leaves 250 ms between
// them, more than a designer's two clicks.
let lastDownload = 0;

async function downloadNamed(p, button) {
  const wait = lastDownload + 250 - Date.now();
  if (wait > 0) await p.waitForTimeout(wait);
  const [d] = await Promise.all([p.waitForEvent('download'), p.click(button)]);
  lastDownload = Date.now();
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

// The command the page shows, run on the bitmap it offers: the design it offers must be
// byte for byte what comes out.
async function sameAsCommandLine(p, what) {
  const bitmap = await downloadNamed(p, '#get-bmp');
  const design = await download(p, '#get-asc');
  const args = (await p.textContent('#command')).trim().split(/\s+/);
  assert(args[0] === 'rastlin' && args[1] === bitmap.name, `${what}: command ${args.join(' ')}`);
  const want = runNative(args.slice(1), { [bitmap.name]: bitmap.bytes });
  assert(want.status === 0, `${what}: the command line fails with ${want.status}`);
  same(design, want.design, `${what}: design`);
  await sameFromOriginal(p, what, design);
  return { bitmap: readClassic(bitmap.bytes), args };
}

// The command the page shows for the original image, where it shows one, run by sh on the
// file the page opened (from the suite's folder): the design the page offers.
let fromOriginal = 0;
async function sameFromOriginal(p, what, design) {
  if (await p.isHidden('#original-commands')) return;
  const posix = await p.textContent(await p.isVisible('#original-posix-row') ? '#original-command-posix'
    : '#original-command');
  const words = execFileSync('sh', ['-c', `rastlin() { printf '%s\\0' "$@"; }; ${posix}`])
    .toString('utf8').split('\0').slice(0, -1);
  const input = words.find((w) => !w.startsWith('--') && fs.existsSync(path.join(work, w)));
  assert(input, `${what}: no file of ${posix} was opened`);
  const dir = scratch();
  try {
    fs.copyFileSync(path.join(work, input), path.join(dir, input));
    execFileSync('sh', ['-c', `rastlin() { "$RASTLIN" "$@"; }; ${posix}`],
      { cwd: dir, env: { ...process.env, RASTLIN: native }, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = words[words.indexOf(input) + 1];
    same(fs.readFileSync(path.join(dir, out)), design, `${what}: ${posix}`);
    fromOriginal++;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The POSIX command the page shows, run by sh on the bitmap it offers, beside the design
// it offers: the same bytes. Returns the command and what the program printed.
async function sameAsPosix(p, what) {
  const bitmap = await downloadNamed(p, '#get-bmp');
  const design = await downloadNamed(p, '#get-asc');
  const posix = await p.textContent('#command-posix');
  const dir = scratch();
  try {
    fs.writeFileSync(path.join(dir, bitmap.name), bitmap.bytes);
    const out = execFileSync('sh', ['-c', `rastlin() { "$RASTLIN" "$@"; }; ${posix}`],
      { cwd: dir, env: { ...process.env, RASTLIN: native }, stdio: ['ignore', 'pipe', 'pipe'] });
    same(fs.readFileSync(path.join(dir, design.name)), design.bytes, `${what}: ${posix}`);
    return { posix, printed: out.toString('utf8'), design: design.bytes.toString('latin1') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The pixels of a screenshot of `selector`, or of the part of it at fractions [x, y, w, h]
// of its size, as counts by colour ("r,g,b").
async function shotColours(p, selector, [fx, fy, fw, fh] = [0, 0, 1, 1]) {
  const shot = await p.locator(selector).screenshot();
  return p.evaluate(async ([b64, fx, fy, fw, fh]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(img.width * fx, img.height * fy, img.width * fw, img.height * fh).data;
    const counts = {};
    for (let i = 0; i < d.length; i += 4) {
      const k = `${d[i]},${d[i + 1]},${d[i + 2]}`;
      counts[k] = (counts[k] || 0) + 1;
    }
    return counts;
  }, [shot.toString('base64'), fx, fy, fw, fh]);
}

// Pixels of the design's preview, without its legend, as counts by colour.
async function previewColours(p) {
  await p.evaluate(() => (document.getElementById('legend').style.visibility = 'hidden'));
  const counts = await shotColours(p, '#design');
  await p.evaluate(() => (document.getElementById('legend').style.visibility = ''));
  return counts;
}

async function legend(p) {
  return p.$$eval('#legend li', (items) => items.map((li) => ({
    level: li.dataset.level, colour: li.dataset.colour, text: li.textContent })));
}

async function typeSettings(p, [scale, level, x, y]) {
  await p.fill('#scale', scale);
  await p.fill('#layer', level);
  await p.fill('#xoff', x);
  await p.fill('#yoff', y);
}

// Pixels as text rows, '#' set, top row first, and back.
const rowsOf = ({ width, set }) => Array.from({ length: set.length / width }, (_, y) =>
  Array.from(set.subarray(y * width, (y + 1) * width), (v) => (v ? '#' : '.')).join(''));

function greyPng(rows, shade = (c) => (c === '#' ? 0 : 255), alphaOf = () => 255) {
  const width = rows[0].length;
  const rgba = new Uint8Array(4 * width * rows.length);
  rows.forEach((r, y) => [...r].forEach((c, x) => {
    const v = shade(c, x, y);
    rgba.set([v, v, v, alphaOf(c, x, y)], 4 * (y * width + x));
  }));
  return png(width, rows.length, rgba);
}


// The page's preparation done plainly, to hold its bitmaps to.
function prepared(rows, { specks = 0, trim = false, rotate = 0, mirror = false }) {
  let g = rows.map((r) => [...r]);
  if (specks > 1) {
    g[20][33] = '.';
    g[9][12] = '#';
  }
  if (trim) {
    const ys = g.map((r, y) => (r.includes('#') ? y : -1)).filter((y) => y >= 0);
    const xs = g[0].map((_, x) => (g.some((r) => r[x] === '#') ? x : -1)).filter((x) => x >= 0);
    g = g.slice(ys[0], ys[ys.length - 1] + 1).map((r) => r.slice(xs[0], xs[xs.length - 1] + 1));
  }
  for (let turn = 0; turn < rotate / 90; turn++) {
    g = g[0].map((_, x) => g.map((r) => r[x]).reverse()); // a quarter turn clockwise
  }
  if (mirror) g = g.map((r) => [...r].reverse());
  return g.map((r) => r.join(''));
}

async function setPreparation(p, { rotate = 0, mirror = false, trim = false, specks = 0,
  anchor = 'corner', dither = 'none', target = '' }) {
  await p.selectOption('#rotate', String(rotate));
  await p.setChecked('#mirror', mirror);
  await p.setChecked('#trim', trim);
  await p.fill('#specks', String(specks));
  await p.selectOption('#anchor', anchor);
  if (!(await p.isDisabled('#dither'))) await p.selectOption('#dither', dither);
  if (!(await p.isDisabled('#target'))) await p.fill('#target', target);
}

async function stale(p) {
  return p.evaluate(() => ({
    figures: ['size-px', 'size-board', 'items', 'extent', 'command'].map((id) =>
      document.getElementById(id).textContent),
    canvases: ['bitmap', 'design'].map((id) => document.getElementById(id).classList.contains('stale')),
  }));
}

async function suite(browser, url, origin) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 760 } });
  const p = await context.newPage();
  const errors = [];
  const outside = [];
  p.on('pageerror', (e) => errors.push(String(e)));
  p.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  p.on('request', (r) => {
    const u = r.url();
    if (u !== url && !u.startsWith('blob:') && !u.startsWith('data:')) outside.push(u);
  });
  await p.goto(url);

  if (origin === 'http') {
    await check('http: the bundled example, as the screenshot shows it', async () => {
      await typeSettings(p, ['10', '26', '0', '0']);
      await p.evaluate(() => (document.body.dataset.state = 'opening'));
      await p.click('#example');
      await converted(p, await settle(p));
      const want = runNative(['logo.bmp', 'logo.asc', '10', '26', '0', '0'], {
        'logo.bmp': fs.readFileSync(path.join(root, 'examples/logo.bmp')),
      });
      same(await download(p, '#get-asc'), want.design, 'design');
      await p.screenshot({ path: shot });
    });
  }


  await check(`${origin}: a 1-bit BMP taken as is downloads the command line's design`, async () => {
    const next = random(7);
    const rows = Array.from({ length: 37 }, () =>
      Array.from({ length: 70 }, () => (next() < 0.4 ? '#' : '.')).join(''));
    for (const [bitmap, settings] of [
      [bmp(rows), ['7', '26', '1000', '500']],
      [bmp(rows, { topdown: true }), [' +12x', '40000', '-5', 'abc']],
      [fs.readFileSync(path.join(root, 'examples/logo.bmp')), ['10', '26', '0', '0']],
    ]) {
      await typeSettings(p, settings);
      await converted(p, await openFile(p, file('art.bmp', bitmap)));
      const want = runNative(['art.bmp', 'art.asc', ...settings], { 'art.bmp': bitmap });
      same(await download(p, '#get-asc'), want.design, 'design');
      same(await download(p, '#get-bmp'), bitmap, 'bitmap');
    }
  });

  await check(`${origin}: a 1-bit BMP is shown as the core reads it, colour table and all`, async () => {
    // biClrUsed 16384 with a bfSize that counts the table: the core takes the table as
    // 0 bytes and reads the rows from byte 54, a block of set pixels here.
    const rows = Array.from({ length: 64 }, (_, y) => (y >= 16 && y < 48 ? '.'.repeat(16) + '#'.repeat(32) + '.'.repeat(16) : '.'.repeat(64)));
    const f = bmp(rows);
    const table = 4 * 2;
    const wrapped = Buffer.concat([f.subarray(0, 54), f.subarray(54 + table)]);
    wrapped.writeUInt32LE(16384, 46);
    wrapped.writeUInt32LE(54, 10);
    wrapped.writeUInt32LE(wrapped.length + 4 * 16384, 2);
    await typeSettings(p, ['10', '26', '0', '0']);
    await p.check('#take-mono');
    await converted(p, await openFile(p, file('wrapped.bmp', wrapped)));
    const want = runNative(['w.bmp', 'w.asc', '10', '26', '0', '0'], { 'w.bmp': wrapped });
    same(await download(p, '#get-asc'), want.design, 'design');
    assert((await p.textContent('#items')) === '32', `items: ${await p.textContent('#items')}`);
    // The bitmap's preview shows the block: dark pixels in the middle of the stage.
    const middle = Object.entries(await shotColours(p, '#bitmap-stage', [0.4, 0.4, 0.2, 0.2]));
    const count = (entries) => entries.reduce((sum, [, n]) => sum + n, 0);
    const dark = count(middle.filter(([k]) => Number(k.split(',')[0]) < 100)) / count(middle);
    assert(dark > 0.9, `the middle of the bitmap's preview is ${Math.round(dark * 100)} % dark`);
  });

  await check(`${origin}: a 1-bit BMP drawn by the browser and thresholded keeps its pixels`, async () => {
    // The example's palette draws set pixels black, so the dark parts are the set ones.
    const logo = fs.readFileSync(path.join(root, 'examples/logo.bmp'));
    await typeSettings(p, ['10', '26', '0', '0']);
    await p.focus('#take-mono');
    await p.keyboard.press('Space');
    await converted(p, await openFile(p, file('logo.bmp', logo)));
    assert(!(await p.isDisabled('#level')), 'threshold not offered');
    const want = runNative(['logo.bmp', 'logo.asc', '10', '26', '0', '0'], { 'logo.bmp': logo });
    same(await download(p, '#get-asc'), want.design, 'design');
    await p.check('#take-mono');
    assert((await settle(p)) === 'done' && (await p.isDisabled('#level')), 'not taken as is again');
    same(await download(p, '#get-bmp'), logo, 'bitmap');
  });

  await check(`${origin}: a PNG at a chosen threshold, inverted, gives the expected pixels`, async () => {
    const width = 45;
    const height = 23;
    const img = greyImage(width, height, 11);
    const settings = ['5', '21', '-300', '250'];
    await typeSettings(p, settings);
    await converted(p, await openFile(p, file('photo.png', img.bytes)));
    // Unticked, a transparent pixel counts by its colour, and a fully transparent one has
    // none: it reads as black.
    for (const [level, invert, transparent] of [[100, true, true], [180, false, true],
      [60, false, false]]) {
      // Keyboard first: the checkboxes take Space, the slider its arrow keys.
      for (const [box, on] of [['#invert', invert], ['#transparent', transparent]]) {
        if ((await p.isChecked(box)) !== on) {
          await p.focus(box);
          await p.keyboard.press('Space');
        }
      }
      await p.focus('#level');
      await p.keyboard.press('Home');
      await p.evaluate((v) => {
        const s = document.getElementById('level');
        s.value = v - 1;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      }, level);
      await p.keyboard.press('ArrowRight');
      assert((await p.inputValue('#level')) === String(level), 'slider did not move');
      await converted(p, await settle(p));
      const got = readClassic(await download(p, '#get-bmp'));
      assert(got.width === width && got.height === height, `size ${got.width} x ${got.height}`);
      for (let i = 0; i < got.set.length; i++) {
        const grey = img.alpha[i] ? img.grey[i] : 0;
        const want = (img.alpha[i] >= 128 || !transparent) && (grey <= level) !== invert ? 1 : 0;
        assert(got.set[i] === want, `pixel ${i % width},${Math.floor(i / width)} at level ${level}`);
      }
      const asBmp = await download(p, '#get-bmp');
      const want = runNative(['photo.bmp', 'photo.asc', ...settings], { 'photo.bmp': asBmp });
      same(await download(p, '#get-asc'), want.design, 'design');
    }
  });

  await check(`${origin}: a file that is no image gives a clear error and no download`, async () => {
    const cut = bmp(['#.#.#.#.', '.#.#.#.#', '########']).subarray(0, 62 + 6);
    for (const [name, bytes, words] of [
      ['notes.txt', Buffer.from('hello, world\n'), 'is not an image'],
      ['cut.bmp', cut, 'status -3: Error reading file.'],
    ]) {
      assert((await openFile(p, file(name, bytes))) === 'failed', `${name} did not fail`);
      const text = await p.textContent('#error');
      assert(text.includes(words), `${name}: error reads ${JSON.stringify(text)}`);
      assert(await p.isVisible('#error'), 'error not shown');
      assert(await p.isDisabled('#get-asc'), 'design offered');
      assert(await p.isDisabled('#get-bmp'), 'bitmap offered');
    }
    // The cut 1-bit BMP is named as the designer's file, in the state it was read in.
    assert((await p.textContent('#error-text')).startsWith('cut.bmp (a 1-bit BMP taken as it is): this BMP is damaged'),
      `taken as it is: ${await p.textContent('#error-text')}`);
    await p.uncheck('#take-mono');
    assert((await settle(p)) === 'failed', 'the cut BMP, read as an image, did not fail');
    const unticked = await p.textContent('#error-text');
    assert(unticked.startsWith('cut.bmp (read as an image: "Take a 1-bit BMP as it is" is unticked)') &&
      !unticked.includes('taken as it is:'), `read as an image: ${unticked}`);
    await p.check('#take-mono');
    await settle(p);
  });

  if (origin === 'http') {
    await check('http: each preparation step gives what the command line makes of the offered bitmap', async () => {
      await typeSettings(p, ['10', '26', '100', '-40']);
      await setPreparation(p, {});
      await converted(p, await openFile(p, file('art.png', greyPng(ART))));
      for (const step of [
        {}, { rotate: 90 }, { rotate: 180 }, { rotate: 270 }, { mirror: true },
        { rotate: 90, mirror: true }, { trim: true }, { specks: 2 },
        { specks: 2, trim: true, rotate: 270, mirror: true },
      ]) {
        await setPreparation(p, step);
        await converted(p, await settle(p));
        const what = JSON.stringify(step);
        const { bitmap } = await sameAsCommandLine(p, what);
        const want = prepared(ART, step);
        assert(rowsOf(bitmap).join('\n') === want.join('\n'), `${what}: pixels\n${rowsOf(bitmap).join('\n')}`);
      }
      // The centre of the trimmed 28 x 17 drawing at the offsets: the page passes its corner.
      await setPreparation(p, { trim: true, anchor: 'centre' });
      await converted(p, await settle(p));
      const centred = await sameAsCommandLine(p, 'centred');
      same(Buffer.from(centred.args.slice(5).join(' ')), Buffer.from(`${100 - 135} ${-40 - 80}`), 'centred offsets');
      // A width is the drawing's width once trimmed: 560 mils at 10 mils a pixel.
      await setPreparation(p, { trim: true, target: '560' });
      await converted(p, await settle(p));
      const wide = await sameAsCommandLine(p, 'width');
      assert(wide.bitmap.width === 56, `trimmed to a width of ${wide.bitmap.width} px`);
    });

    await check('http: dithering a photo differs from the threshold and matches the command line', async () => {
      const ramp = Array.from({ length: 16 }, () => '.'.repeat(64));
      const photo = greyPng(ramp, (c, x, y) => Math.round(((x + y) * 255) / 78));
      await setPreparation(p, {});
      await converted(p, await openFile(p, file('photo.png', photo)));
      const plain = rowsOf((await sameAsCommandLine(p, 'threshold')).bitmap).join('\n');
      for (const dither of ['ordered', 'diffusion']) {
        await setPreparation(p, { dither });
        await converted(p, await settle(p));
        const got = rowsOf((await sameAsCommandLine(p, dither)).bitmap).join('\n');
        assert(got !== plain, `${dither}: the same as the threshold`);
      }
      await setPreparation(p, {});
      await converted(p, await settle(p));
    });

    await check('http: a PNG with gamma and chromaticity chunks is thresholded on its own values', async () => {
      // Every grey level once, and half of them half transparent, as ImageMagick writes
      // such files: gAMA and cHRM chunks that colour management would act on.
      const width = 32;
      const rgba = new Uint8Array(4 * 256 * 2);
      for (let i = 0; i < 512; i++) rgba.set([i % 256, i % 256, i % 256, i < 256 ? 255 : 200], 4 * i);
      const be = (...v) => Buffer.concat(v.map((n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; }));
      const tagged = png(width, 16, rgba, [['gAMA', be(100000)],
        ['cHRM', be(31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)]]);
      await setPreparation(p, {});
      await p.check('#transparent');
      await converted(p, await openFile(p, file('tagged.png', tagged)));
      for (const level of [0, 77, 128, 200, 254]) {
        await p.evaluate((v) => {
          const s = document.getElementById('level');
          s.value = v;
          s.dispatchEvent(new Event('input', { bubbles: true }));
        }, level);
        await converted(p, await settle(p));
        const { bitmap } = await sameAsCommandLine(p, `level ${level}`);
        for (let i = 0; i < 512; i++) {
          assert(bitmap.set[i] === (i % 256 <= level ? 1 : 0), `grey ${i % 256} at level ${level}`);
        }
      }
    });

    await check('http: a large image, read in strips, keeps every row', async () => {
      const width = 2101;
      const height = 2003;
      const grey = (x, y) => (x * 7 + y * 13) % 256;
      const rgba = new Uint8Array(4 * width * height);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) rgba.set([grey(x, y), grey(x, y), grey(x, y), 255], 4 * (y * width + x));
      }
      await setPreparation(p, {});
      await converted(p, await openFile(p, file('large.png', png(width, height, rgba))));
      await p.evaluate(() => {
        const s = document.getElementById('level');
        s.value = 127;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await converted(p, await settle(p));
      const got = readClassic(await download(p, '#get-bmp'));
      assert(got.width === width && got.height === height, `size ${got.width} x ${got.height}`);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (got.set[y * width + x] !== (grey(x, y) <= 127 ? 1 : 0)) throw new Error(`pixel ${x},${y}`);
        }
      }
    });

    await check('http: a failure after a success leaves nothing of the old result', async () => {
      const good = greyPng(ART);
      const cutBmp = bmp(['#.#.#.#.', '.#.#.#.#', '########']).subarray(0, 62 + 6);
      for (const [name, bytes, words, core] of [
        ['cut.png', good.subarray(0, good.length - 40), 'this PNG is damaged or cut short'],
        ['empty.png', Buffer.alloc(0), 'empty.png is empty'],
        ['notes.txt', Buffer.from('hello, world\n'), 'notes.txt is not an image'],
        ['rows.bmp', cutBmp, 'this BMP is damaged or cut short', 'status -3: Error reading file.'],
        ['wide.png', good, 'pixels; the page can hold 100,000,000. Choose a smaller width'],
      ]) {
        await converted(p, await openFile(p, file('good.png', good)));
        await p.fill('#target', '');
        await converted(p, await settle(p));
        assert((await stale(p)).figures.every((t) => t !== '–'), 'the success shows no result');
        let state;
        if (name === 'wide.png') {
          await p.selectOption('#unit', 'mm');
          await p.fill('#target', '100000');
          state = await settle(p);
        } else {
          state = await openFile(p, file(name, bytes));
        }
        assert(state === 'failed', `${name} did not fail`);
        const text = await p.textContent('#error');
        assert(text.includes(words), `${name}: error reads ${JSON.stringify(text)}`);
        if (core) assert(text.includes(core), `${name}: the core's words missing from ${JSON.stringify(text)}`);
        if (name !== 'wide.png') assert((await p.textContent('#source')).startsWith(name), `${name}: not named`);
        const left = await stale(p);
        assert(left.figures.every((t) => t === '–'), `${name}: figures left: ${left.figures}`);
        assert(left.canvases.every(Boolean), `${name}: a preview is left`);
        assert(await p.isDisabled('#get-asc') && await p.isDisabled('#get-bmp'), `${name}: download offered`);
        // A setting changed after the failure says it again, and shows nothing old.
        await p.fill('#layer', '27');
        assert((await settle(p)) === 'failed', `${name}: a new setting hides the failure`);
        assert((await p.textContent('#error')).includes(words), `${name}: the failure is not said again`);
        await p.fill('#layer', '26');
        await settle(p);
      }
      await p.fill('#target', '');
      await p.selectOption('#unit', 'mil');
    });

    await check('http: the page says how it takes each input', async () => {
      await typeSettings(p, ['10', '26', '0', '0']);
      // The same rows with a 108-byte header: thresholded by colour, the dark pixels drawn.
      const rows = ['##..##..#', '.#.#.#.#.', '#########'];
      const classic = bmp(rows);
      const v4 = Buffer.concat([classic.subarray(0, 54), Buffer.alloc(68), classic.subarray(54)]);
      v4.writeUInt32LE(108, 14);
      v4.writeUInt32LE(14 + 108 + 8, 10);
      v4.writeUInt32LE(0x73524742, 14 + 56); // sRGB
      v4.writeUInt32LE(v4.length, 2);
      await converted(p, await openFile(p, file('v4.bmp', v4)));
      const note = await p.textContent('#taken');
      assert(note.includes('108-byte header') && note.includes('thresholded like any image'), `note: ${note}`);
      const { bitmap } = await sameAsCommandLine(p, 'v4');
      same(Buffer.from(rowsOf(bitmap).reverse().join('')), Buffer.from(rows.join('')), 'v4 pixels');
      // A paint program's 1-bit BMP: bit 1 is white.
      const paint = bmp(rows);
      paint.fill(0, 54, 58);
      paint.fill(255, 58, 61);
      await converted(p, await openFile(p, file('paint.bmp', paint)));
      const said = await p.textContent('#taken');
      assert(said.includes('they are white'), `note: ${said}`);
      // Its set pixels cover most of its edge, as a background does: Invert is advised.
      const advised = await p.textContent('#advice');
      assert(await p.isVisible('#advice') && advised.includes('tick Invert'), `advice: ${advised}`);
      await p.check('#invert');
      await converted(p, await settle(p));
      const flipped = await sameAsCommandLine(p, 'inverted');
      same(Buffer.from(rowsOf(flipped.bitmap).reverse().join('')),
        Buffer.from(rows.join('').replace(/[#.]/g, (c) => (c === '#' ? '.' : '#'))), 'inverted pixels');
      await p.uncheck('#invert');
      await converted(p, await settle(p));
      const names = await downloadNamed(p, '#get-bmp');
      assert(names.name === 'paint-1bit.bmp', `bitmap saved as ${names.name}`);
      same(names.bytes, paint, 'taken as it is');
      // The README's recipe: white artwork as bit 1 on a black background. The drawn pixels
      // are the artwork, so nothing is advised, whatever the palette's colours.
      const recipe = bmp(['........', '..####..', '..#..#..', '..####..', '........']);
      recipe.fill(0, 54, 58);
      recipe.fill(255, 58, 61);
      await converted(p, await openFile(p, file('recipe.bmp', recipe)));
      assert((await p.textContent('#taken')).includes('they are white'), 'the colour of bit 1 not named');
      assert(!(await p.isVisible('#advice')), `advice: ${await p.textContent('#advice')}`);
      // Settings read as the core reads them, said beside each.
      for (const [typed, read] of [['1,000', '1'], ['40000', '-25536'], ['10.5', '10']]) {
        await p.fill('#xoff', typed);
        const beside = await p.textContent('#xoff-read');
        assert(beside.includes(`is read as ${read}`), `${typed}: ${JSON.stringify(beside)}`);
      }
      await p.fill('#xoff', '0');
      assert((await p.textContent('#xoff-read')) === '', 'a plain number gets a note');
      // White artwork on transparency draws nothing until inverted: the page says so.
      const logo = greyPng(ART, () => 255, (c) => (c === '#' ? 255 : 0));
      await converted(p, await openFile(p, file('white.png', logo)));
      await p.check('#transparent');
      await converted(p, await settle(p));
      assert((await p.textContent('#items')) === '0', `white artwork drew ${await p.textContent('#items')} items`);
      const advice = await p.textContent('#advice');
      assert(advice.includes('tick Invert'), `advice: ${advice}`);
    });

    await check('http: SVG drawings, with a size of their own or only a view box', async () => {
      await setPreparation(p, {});
      for (const [name, svg, size] of [
        ['sized.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="100"><rect x="10" ' +
          'y="10" width="280" height="80" fill="none" stroke="#000" stroke-width="8"/></svg>', [313, 104]],
        // No size of its own: the view box in px, 96 an inch, drawn at 10 mils a pixel.
        ['boxed.svg', '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100"><circle cx="50" ' +
          'cy="50" r="40"/></svg>', [208, 104]],
      ]) {
        await converted(p, await openFile(p, file(name, Buffer.from(svg))));
        const { bitmap } = await sameAsCommandLine(p, name);
        assert(bitmap.width === size[0] && bitmap.height === size[1], `${name}: ${bitmap.width} x ${bitmap.height}`);
        assert(bitmap.set.includes(1), `${name}: nothing drawn`);
      }
    });

    await check('http: flat-colour icons on transparency are drawn whole at the automatic level, which the page shows', async () => {
      const icons = '/usr/share/icons/Adwaita/scalable/places';
      let tried = 0;
      for (const name of ['user-home-symbolic.svg', 'folder-symbolic.svg', 'user-trash-symbolic.svg']) {
        if (!fs.existsSync(path.join(icons, name))) continue;
        tried++;
        await typeSettings(p, ['1', '26', '0', '0']);
        await setPreparation(p, {});
        await converted(p, await openFile(p, path.join(icons, name)));
        const level = await p.textContent('#level-value');
        const automatic = readClassic(await download(p, '#get-bmp'));
        const drawn = automatic.set.reduce((n, v) => n + v, 0);
        // By hand at the middle level the whole shape is drawn: the automatic level does
        // as much, and the page shows the level it used.
        await p.evaluate(() => {
          const s = document.getElementById('level');
          s.value = 127;
          s.dispatchEvent(new Event('input', { bubbles: true }));
        });
        await converted(p, await settle(p));
        const byHand = readClassic(await download(p, '#get-bmp'));
        assert(byHand.set.reduce((n, v) => n + v, 0) > byHand.set.length / 10, `${name}: little drawn at 127`);
        same(automatic.set, byHand.set, `${name}: at the automatic level ${level}, ${drawn} pixels drawn`);
        assert(Number(level) > 51, `${name}: level ${level} splits the art's own edge`);
        await p.click('#otsu');
        await converted(p, await settle(p));
        assert((await p.textContent('#level-value')) === level, `${name}: automatic again, level ${await p.textContent('#level-value')}`);
      }
      assert(tried === 3, 'the adwaita-icon-theme package is not installed');
    });

    await check('http: an SVG is drawn at the size asked for, its own or the Width, never enlarged', async () => {
      // 25 x 10 mm, a line 0.12 mm thick and 23 mm long, and a dot 0.5 mm across.
      const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="25mm" height="10mm" viewBox="0 0 25 10">' +
        '<rect x="1" y="3" width="23" height="0.12"/><circle cx="12.5" cy="7" r="0.25"/></svg>';
      await setPreparation(p, {});
      await typeSettings(p, ['5', '26', '0', '0']);
      await p.evaluate(() => {
        const s = document.getElementById('level');
        s.value = 200;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await converted(p, await openFile(p, file('thin.svg', Buffer.from(svg))));
      // At its own size: 25 mm is 984.25 mils, 197 pixels at 5 mils a pixel.
      let { bitmap } = await sameAsCommandLine(p, 'own size');
      assert(bitmap.width === 197 && bitmap.height === 79, `own size: ${bitmap.width} x ${bitmap.height}`);
      const rows = rowsOf(bitmap);
      const line = rows.slice(20, 30).join('').split('').filter((c) => c === '#').length;
      assert(line >= 150, `the 0.12 mm line has ${line} pixels`);
      const dot = rows.slice(45, 65).join('').split('').filter((c) => c === '#').length;
      assert(dot >= 8 && dot <= 20, `the 0.5 mm dot has ${dot} pixels`);
      // A Width is the drawing's: the line's 23 mm, 905.5 mils, 181 pixels across.
      await p.selectOption('#unit', 'mm');
      await p.fill('#target', '23');
      await converted(p, await settle(p));
      ({ bitmap } = await sameAsCommandLine(p, 'width'));
      const cols = bitmap.set.reduce((acc, v, i) => (v ? acc.add(i % bitmap.width) : acc), new Set());
      const across = Math.max(...cols) - Math.min(...cols) + 1;
      assert(across === 181, `the drawing is ${across} px across in a frame of ${bitmap.width}`);
      assert(bitmap.width > across, 'the frame was trimmed');
      await p.fill('#target', '');
      await p.selectOption('#unit', 'mil');
      await p.click('#otsu');
      await settle(p);
    });

    await check('http: settings are kept between visits and reset; a kept value the page does not know is reset and named', async () => {
      await typeSettings(p, ['7', '21', '5', '6']);
      await p.check('#mirror');
      await p.reload();
      assert((await p.inputValue('#scale')) === '7' && (await p.isChecked('#mirror')), 'not kept');
      assert(!(await p.isVisible('#kept-note')), 'a note on good kept settings');
      await p.evaluate(() => {
        const kept = JSON.parse(localStorage.getItem('rastlin.settings'));
        Object.assign(kept, { dither: 'floyd', rotate: '45', mirror: 'yes', level: '999' });
        localStorage.setItem('rastlin.settings', JSON.stringify(kept));
      });
      await p.reload();
      assert((await p.inputValue('#dither')) === 'none' && (await p.inputValue('#rotate')) === '0', 'unknown values used');
      const note = await p.textContent('#kept-note');
      assert(await p.isVisible('#kept-note') && note.includes('floyd') && note.includes('Method'), `note: ${note}`);
      await p.click('#reset');
      await p.reload();
      assert((await p.inputValue('#scale')) === '10' && !(await p.isChecked('#mirror')), 'not reset');
    });

    await check('http: anchors at the drawing, offsets in mm, and the changes said with the result', async () => {
      await typeSettings(p, ['10', '26', '1000', '500']);
      await setPreparation(p, {});
      await converted(p, await openFile(p, file('art.png', greyPng(ART))));
      // The drawn extent on the board, from the offered bitmap and the offsets the command
      // passes: strokes 10 mils wide, 1 mil longer than their pixels' pitch.
      const extent = ({ bitmap, args }) => {
        const [x, y] = args.slice(5).map(Number);
        let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
        for (let i = 0; i < bitmap.set.length; i++) {
          if (!bitmap.set[i]) continue;
          const c = i % bitmap.width;
          const r = bitmap.height - 1 - Math.floor(i / bitmap.width);
          x0 = Math.min(x0, x + 10 * c - 5);
          x1 = Math.max(x1, x + 10 * c + 1 + 5);
          y0 = Math.min(y0, y + 10 * r - 5);
          y1 = Math.max(y1, y + 10 * r + 5);
        }
        return [x0, y0, x1, y1];
      };
      for (const [anchor, [fx, fy]] of [['centre', [0.5, 0.5]], ['bottom-left', [0, 0]], ['top-right', [1, 1]],
        ['bottom-right', [1, 0]], ['top-left', [0, 1]]]) {
        await setPreparation(p, { anchor, rotate: 90 });
        await converted(p, await settle(p));
        const got = await sameAsCommandLine(p, anchor);
        const [x0, y0, x1, y1] = extent(got);
        const at = [x0 + fx * (x1 - x0), y0 + fy * (y1 - y0)];
        assert(Math.abs(at[0] - 1000) <= 0.5 && Math.abs(at[1] - 500) <= 0.5, `${anchor} at ${at}`);
        const made = await p.textContent('#made-with');
        assert(made.includes('turned 90° clockwise') && made.includes(`the drawing's`), `made with: ${made}`);
      }
      // Offsets in mm reach the core as whole mils, said beside them.
      await setPreparation(p, {});
      await p.selectOption('#off-unit', 'mm');
      await p.fill('#xoff', '25.4');
      await p.fill('#yoff', '-1.27');
      await converted(p, await settle(p));
      assert((await p.textContent('#xoff-read')).includes('25.4 mm is 1000 mils'), await p.textContent('#xoff-read'));
      const mmArgs = (await sameAsCommandLine(p, 'mm')).args;
      assert(mmArgs[5] === '1000' && mmArgs[6] === '-50', `mm offsets: ${mmArgs}`);
      await p.fill('#xoff', 'abc');
      assert((await settle(p)) === 'failed' && (await p.textContent('#error')).includes('not a number of mm'), 'abc mm');
      await p.selectOption('#off-unit', 'mil');
      await typeSettings(p, ['10', '26', '0', '0']);
      await converted(p, await settle(p));
      // A threshold moved by hand is said, and the next image starts automatic again.
      await p.evaluate(() => {
        const s = document.getElementById('level');
        s.value = 90;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await converted(p, await settle(p));
      assert((await p.textContent('#made-with')).includes('threshold 90 set by hand'), await p.textContent('#made-with'));
      assert((await p.textContent('#level-how')).includes('by hand'), await p.textContent('#level-how'));
      await converted(p, await openFile(p, file('art2.png', greyPng(ART))));
      assert((await p.textContent('#level-how')).includes('Automatic'), 'not automatic for a new image');
      assert(!(await p.isVisible('#made-with')), `made with: ${await p.textContent('#made-with')}`);
      // Pinned, it stays.
      await p.evaluate(() => {
        const s = document.getElementById('level');
        s.value = 90;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await p.check('#pin-level');
      await converted(p, await settle(p));
      await converted(p, await openFile(p, file('art3.png', greyPng(ART))));
      assert((await p.inputValue('#level')) === '90' && (await p.textContent('#made-with')).includes('pinned'), 'not pinned');
      await p.uncheck('#pin-level');
      await p.click('#otsu');
      await converted(p, await settle(p));
    });

    await check('http: a GIF whose first frame is smaller than the screen, and the command from it', async () => {
      await typeSettings(p, ['10', '26', '0', '0']);
      await setPreparation(p, {});
      const art = ['##..##', '#. .#.', '..####'];
      await converted(p, await openFile(p, file('logo.gif', gif(art, { screen: [9, 3], background: 1 }))));
      assert(!(await p.isHidden('#original-commands')), 'no command from the GIF');
      const before = fromOriginal;
      const { bitmap } = await sameAsCommandLine(p, 'GIF');
      assert(fromOriginal === before + 1, 'the GIF\'s own command not run');
      // What the frame leaves of the screen is transparent: background, not drawn.
      assert(rowsOf(bitmap).join('/') === art.map((r) => `${r.replace(/ /g, '.')}...`).join('/'),
        `GIF drawn as ${rowsOf(bitmap).join('/')}`);
    });

    await check('http: the command for each shell, for a name with quotes, spaces, parentheses, & and %', async () => {
      await typeSettings(p, ['10', '26', '0', '0']);
      await converted(p, await openFile(p, file("bob's final logo (v2) & 100%.png", greyPng(ART))));
      const cmd = await p.textContent('#command');
      const ps = await p.textContent('#command-ps');
      const posix = await p.textContent('#command-posix');
      same(Buffer.from(cmd), Buffer.from(`rastlin "bob's final logo (v2) & 100_-1bit.bmp" "bob's final logo (v2) & 100_.asc" 10 26 0 0`), 'cmd');
      same(Buffer.from(ps), Buffer.from(`.\\rastlin "bob's final logo (v2) & 100_-1bit.bmp" "bob's final logo (v2) & 100_.asc" 10 26 0 0`), 'PowerShell');
      same(Buffer.from(posix), Buffer.from(`rastlin 'bob'\\''s final logo (v2) & 100_-1bit.bmp' 'bob'\\''s final logo (v2) & 100_.asc' 10 26 0 0`), 'POSIX');
      const names = await downloadNamed(p, '#get-bmp');
      assert(names.name === "bob's final logo (v2) & 100_-1bit.bmp", `saved as ${names.name}`);
      assert((await p.textContent('#advice')).includes('with _ for each %'), 'the new name not said');
    });

    await check('http: the original, prepared as the bitmap; pixels meeting at a corner on copper; a size refused from its header', async () => {
      const diagonal = ['#...', '.#..', '..#.', '...#'];
      await typeSettings(p, ['10', '1', '0', '0']);
      await setPreparation(p, { rotate: 90 });
      await converted(p, await openFile(p, file('diag.png', greyPng(diagonal))));
      const advice = await p.textContent('#advice');
      assert(advice.includes('3 places where pixels touch only at a corner') && advice.includes('3.5 mils apart'), `advice: ${advice}`);
      await p.fill('#layer', '26');
      await converted(p, await settle(p));
      assert(!(await p.isVisible('#advice')), 'a corner warning off copper');
      await p.check('#check-corners');
      await converted(p, await settle(p));
      assert((await p.textContent('#advice')).includes('touch only at a corner'), 'not warned on request');
      await p.uncheck('#check-corners');
      await converted(p, await settle(p));
      await setPreparation(p, {});
      await converted(p, await openFile(p, file('art.png', greyPng(ART, (c, x) => (c === '#' ? 0 : 200 - x)))));
      const before = await p.locator('#bitmap-stage').screenshot();
      await p.check('#original');
      await p.waitForFunction(() => document.getElementById('bitmap-caption').textContent.startsWith('Original'));
      await p.waitForTimeout(300);
      const after = await p.locator('#bitmap-stage').screenshot();
      assert(!before.equals(after), 'the original looks like the bitmap');
      await p.uncheck('#original');
      assert((await p.textContent('#bitmap-caption')) === '1-bit bitmap', 'caption');
      // A PNG whose header says 20000 x 20000 is refused before any decoding.
      const huge = png(1, 1, new Uint8Array(4));
      huge.writeUInt32BE(20000, 16);
      huge.writeUInt32BE(20000, 20);
      const t = Date.now();
      assert((await openFile(p, file('huge.png', huge))) === 'failed', 'huge not refused');
      assert((await p.textContent('#error')).includes('20,000 × 20,000 pixels'), await p.textContent('#error'));
      assert(Date.now() - t < 3000, `refused after ${Date.now() - t} ms`);
    });

    await check('http: one part and levels added, by keyboard and mouse: the shown command writes the download; each level in its colour', async () => {
      await typeSettings(p, ['10', '26', '100', '-40']);
      await setPreparation(p, {});
      const stem = "bob’s “logo” (v2) & 100_";
      await converted(p, await openFile(p, file(`${stem}.png`, greyPng(ART))));
      // Loose lines on one level: no option, and a legend of one level.
      assert(!(await p.textContent('#command-posix')).includes('--'), 'options for the plain form');
      let keys = await legend(p);
      assert(keys.length === 1 && keys[0].text.startsWith('26 top silkscreen, 10 mils'), `legend ${JSON.stringify(keys)}`);
      // The form by keyboard: one part, named after the design's file as the command line names it.
      await p.focus('#form');
      await p.keyboard.press('ArrowDown');
      await converted(p, await settle(p));
      assert((await p.inputValue('#form')) === 'part' && (await p.isVisible('#part-name')), 'no part form');
      const named = session.partname(nameAfter(stem));
      assert((await p.getAttribute('#part-name', 'placeholder')) === named, `placeholder ${await p.getAttribute('#part-name', 'placeholder')}`);
      assert((await p.textContent('#form-help')).includes('flips its levels with it'), await p.textContent('#form-help'));
      let run = await sameAsPosix(p, 'part');
      assert(run.posix.startsWith(`rastlin --part=${named} `) && run.printed.includes(`Part name: ${named}\n`), run.posix);
      const pieces = run.design.match(/^(OPEN|COPOPN) /gm).length.toLocaleString('en-US');
      assert((await p.textContent('#items')) === `one part of ${pieces} pieces`, await p.textContent('#items'));
      // A name typed with what PADS does not take: said as PADS gets it.
      await p.focus('#part-name');
      await p.keyboard.type('my logo – v2!%');
      await converted(p, await settle(p));
      assert((await p.textContent('#part-name-read')).includes('MY_LOGO___V2__') &&
        (await p.textContent('#part-name-read')).includes('at most 16'), await p.textContent('#part-name-read'));
      run = await sameAsPosix(p, 'part named');
      assert(run.printed.includes('Part name: MY_LOGO___V2__\n'), run.printed);
      // A part mirrored here would read mirrored once PADS flips it: said.
      await p.check('#mirror');
      await converted(p, await settle(p));
      assert((await p.textContent('#advice')).includes('flipping it in PADS'), await p.textContent('#advice'));
      await p.uncheck('#mirror');
      await converted(p, await settle(p));
      // Copper with its mask opening in one click: level 1, and 21 at 10 + 2 × 2 mils.
      await p.click('#preset-mask');
      await converted(p, await settle(p));
      assert((await p.inputValue('#layer')) === '1', 'the preset left the level');
      assert((await p.textContent('#lv-0-read')).includes('lines 14 mils wide (10 + 2 × 2)'), await p.textContent('#lv-0-read'));
      run = await sameAsPosix(p, 'copper and mask');
      assert(run.posix.includes(' --level 21:14 '), run.posix);
      assert((await p.textContent('#made-with')).includes('also on level 21 (top solder mask), 14 mils wide'),
        await p.textContent('#made-with'));
      // Each level in the colour its legend says; the narrower copper on the wider mask,
      // which shows round it.
      keys = await legend(p);
      assert(keys.length === 3 && keys[0].level === '1' && keys[1].level === '21' && keys[2].text.includes('one part'),
        `legend ${JSON.stringify(keys)}`);
      // The copper level, which a part makes copper, says so; the mask is no copper.
      assert(keys[0].text.endsWith(', copper') && !keys[1].text.includes('copper'), `legend ${JSON.stringify(keys)}`);
      let counts = await previewColours(p);
      const copper = counts[keys[0].colour] || 0;
      const mask = counts[keys[1].colour] || 0;
      assert(copper > 2000 && mask > 200 && mask < copper, `copper ${copper} px, mask ${mask} px`);
      // Filled shapes: --shapes in the command, whose design is the download; the count of
      // both; the core's shapes in the preview, the copper on the grown mask.
      await p.selectOption('#art', 'shapes');
      await converted(p, await settle(p));
      run = await sameAsPosix(p, 'filled shapes');
      assert(run.posix.includes(' --shapes ') && /^COPCLS /m.test(run.design), run.posix);
      const shapePieces = run.design.match(/^COP(CLS|CUT) /gm).length;
      assert((await p.textContent('#items')) === `one part of ${shapePieces.toLocaleString('en-US')} pieces`,
        await p.textContent('#items'));
      assert((await p.textContent('#items-both')).endsWith(`${shapePieces.toLocaleString('en-US')} as filled shapes`),
        await p.textContent('#items-both'));
      counts = await previewColours(p);
      assert((counts[keys[0].colour] || 0) > 2000 && (counts[keys[1].colour] || 0) > 100,
        `shapes: copper ${counts[keys[0].colour]} px, mask ${counts[keys[1].colour]} px`);
      await p.selectOption('#art', 'strokes');
      await converted(p, await settle(p));
      // By keyboard: a level added, any number, lines 3 mils wide; then the lines form.
      await p.focus('#add-level');
      await p.keyboard.press('Enter');
      assert(await p.evaluate(() => document.activeElement.id === 'lv-1-level'), 'focus not on the new level');
      await p.keyboard.press('End');
      await p.waitForFunction(() => document.activeElement.id === 'lv-1-other');
      await p.keyboard.type('7');
      await p.keyboard.press('Tab');
      await p.keyboard.press('Tab');
      assert(await p.evaluate(() => document.activeElement.id === 'lv-1-mode'), `focus on ${await p.evaluate(() => document.activeElement.id)}`);
      await p.keyboard.press('ArrowDown');
      await p.waitForFunction(() => !document.getElementById('lv-1-value').hidden);
      await p.focus('#lv-1-value');
      await p.keyboard.type('3');
      await p.focus('#form');
      await p.keyboard.press('ArrowUp');
      await converted(p, await settle(p));
      run = await sameAsPosix(p, 'lines on three levels');
      assert(run.posix.startsWith('rastlin --level 21:14 --level 7:3 ') && !run.posix.includes('--part'), run.posix);
      const items = run.design.match(/^QXPOLY/gm).length;
      assert((await p.textContent('#items')) === items.toLocaleString('en-US'), `${await p.textContent('#items')} for ${items}`);
      // A level as wide as the copper lies under it: named so, and not drawn.
      await p.click('#add-level');
      await p.selectOption('#lv-2-level', '26');
      await converted(p, await settle(p));
      keys = await legend(p);
      const silk = keys.find((k) => k.level === '26');
      assert(silk && silk.text.includes('under level 1, as wide'), `legend ${JSON.stringify(keys)}`);
      counts = await previewColours(p);
      assert(!counts[silk.colour] && counts[keys.find((k) => k.level === '7').colour] > 0 &&
        counts[keys.find((k) => k.level === '1').colour] > 0, `colours ${JSON.stringify(keys)}`);
      // A row the command line would refuse is refused in words, nothing offered.
      await p.selectOption('#lv-2-mode', 'expansion');
      await p.fill('#lv-2-value', '1.3');
      assert((await settle(p)) === 'failed', 'an expansion of 1.3 mils taken');
      assert((await p.textContent('#error')).includes('Level added 3: 10 + 2 × 1.3 = 12.6 mils'), await p.textContent('#error'));
      assert(await p.isDisabled('#get-asc'), 'a design offered');
      // Removed by keyboard: the focus stays in the list.
      await p.focus('#lv-2-remove');
      await p.keyboard.press('Enter');
      await converted(p, await settle(p));
      assert(await p.evaluate(() => document.activeElement.id === 'lv-1-remove'), 'focus lost');
      // Kept between visits; a kept level or form this page does not know is dropped and named.
      await p.reload();
      assert((await p.inputValue('#lv-1-other')) === '7' && (await p.inputValue('#lv-0-level')) === '21', 'levels not kept');
      await p.evaluate(() => {
        const kept = JSON.parse(localStorage.getItem('rastlin.settings'));
        kept.levels.push({ level: '21', mode: 'bigger', other: '', value: '' });
        kept.form = 'panel';
        localStorage.setItem('rastlin.settings', JSON.stringify(kept));
      });
      await p.reload();
      const note = await p.textContent('#kept-note');
      assert(note.includes('Level added 3') && note.includes('bigger') && note.includes('Form "panel"'), `note: ${note}`);
      assert((await p.inputValue('#form')) === 'lines' && (await p.$$('#levels .level-row')).length === 2, 'unknown values used');
      await p.click('#reset');
      assert((await p.$$('#levels .level-row')).length === 0 && (await p.inputValue('#layer')) === '26', 'not reset');
    });

    await check('http: a design past a million items is offered with its size and a warning', async () => {
      const n = 1448;
      const stride = Math.ceil(n / 32) * 4;
      const data = Buffer.alloc(stride * n);
      for (let y = 0; y < n; y++) for (let b = 0; b < stride; b++) data[y * stride + b] = y & 1 ? 0x55 : 0xaa;
      const f = bmpOf(n, n, data);
      await p.check('#take-mono');
      await typeSettings(p, ['10', '26', '0', '0']);
      await converted(p, await openFile(p, file('checker.bmp', f)));
      const advice = await p.textContent('#advice');
      assert(advice.includes('1,048,352 items') && advice.includes('MB'), `advice: ${advice}`);
      assert((await p.getAttribute('#get-asc', 'title')).includes('1,048,352 items'), 'size not with the download');
      // The next design is written over this one's blocks, handed back by the page: still
      // the command line's bytes, in a part and in lines again.
      await p.fill('#yoff', '-7');
      await converted(p, await settle(p));
      await sameAsCommandLine(p, 'the design after a large one');
      await p.selectOption('#form', 'part');
      await converted(p, await settle(p));
      await sameAsPosix(p, 'a part after a large design');
      await p.selectOption('#form', 'lines');
      await converted(p, await settle(p));
      await sameAsCommandLine(p, 'lines after a part');
    });
  }

  if (origin === 'http') {
    await check('http: a design refused as too large leaves nothing of the advice of the one before', async () => {
      // Checkered rows, dark in the top 100 and mid-grey below, drawn on 19 levels: at a
      // threshold of 100, 1,375,600 items (a warning); at 200, 19,918,688 items, past the
      // 1.5 GiB the page holds.
      const n = 1448;
      const rgba = new Uint8Array(4 * n * n);
      for (let y = 0; y < n; y++) {
        for (let x = 0; x < n; x++) {
          const v = (x + y) & 1 ? 255 : y < 100 ? 0 : 200;
          rgba.set([v, v, v, 255], 4 * (y * n + x));
        }
      }
      await p.evaluate(() => {
        const row = { level: '21', other: '', mode: 'scale', value: '' };
        localStorage.setItem('rastlin.settings', JSON.stringify({ levels: Array(18).fill(row) }));
      });
      await p.reload();
      const level = (v) => p.evaluate((v) => {
        const s = document.getElementById('level');
        s.value = v;
        s.dispatchEvent(new Event('input', { bubbles: true }));
      }, v);
      await level(100);
      await converted(p, await openFile(p, file('rows.png', png(n, n, rgba))));
      const before = '1,375,600';
      assert((await p.textContent('#advice')).includes(`This design has ${before} items`), await p.textContent('#advice'));
      await level(200);
      assert((await settle(p)) === 'failed', 'a design past 1.5 GiB offered');
      assert((await p.textContent('#error')).includes('19,918,688 items would be over 1,536 MB'), await p.textContent('#error'));
      const left = await p.evaluate(() => [...document.querySelectorAll('body, body *')]
        .filter((e) => e.tagName !== 'SCRIPT')
        .map((e) => [e.id || e.tagName, [...e.childNodes].filter((c) => c.nodeType === 3).map((c) => c.data).join('') +
          ` ${e.getAttribute('title') || ''} ${e.getAttribute('aria-label') || ''}`]));
      const old = left.filter(([, text]) => text.includes(before) || text.includes('This design has'));
      assert(old.length === 0, `still said of the design before: ${JSON.stringify(old)}`);
      await p.click('#reset');
      await settle(p);
    });

    await check('http: a design larger than a board is warned of, whatever the sign of the scale', async () => {
      // One row of 2,500 pixels: 25,000 mils and a pixel's width more at 10 mils a pixel.
      const line = bmp(['#'.repeat(2500)]);
      await p.check('#take-mono');
      await setPreparation(p, {});
      for (const [scale, warned] of [['10', true], ['-10', true], ['9', false], ['1', false]]) {
        await typeSettings(p, [scale, '26', '0', '0']);
        await converted(p, await openFile(p, file('line.bmp', line)));
        const advice = (await p.isVisible('#advice')) ? await p.textContent('#advice') : '';
        assert(advice.includes('the long side of the 18 × 24 in panel') === warned, `scale ${scale}: ${JSON.stringify(advice)}`);
        if (warned) assert(/this design is 63[45]\.\d\d × 0\.25 mm/.test(advice), `scale ${scale}: ${advice}`);
      }
      await typeSettings(p, ['10', '26', '0', '0']);
    });

    await check('http: a damaged SVG is called one, in the words of what is wrong with it', async () => {
      const good = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect x="2" y="2" width="36" height="16"/></svg>';
      for (const [name, bytes, words] of [
        ['cut.svg', Buffer.from(good.slice(0, 60)), 'cut.svg is an SVG, but a damaged one: its XML is cut short or broken at line 1'],
        ['broken.svg', Buffer.from(good.replace('<rect', '<rect <')), 'broken.svg is an SVG, but a damaged one'],
        ['plain.svg', Buffer.from(good.replace(' xmlns="http://www.w3.org/2000/svg"', '')),
          'plain.svg is an SVG whose <svg> element lacks xmlns="http://www.w3.org/2000/svg"'],
      ]) {
        assert((await openFile(p, file(name, bytes))) === 'failed', `${name} taken`);
        const text = await p.textContent('#error-text');
        assert(text.startsWith(words) && !/not an image|rendering of the page/.test(text), `${name}: ${text}`);
        assert(await p.isDisabled('#get-asc') && await p.isDisabled('#get-bmp'), `${name}: download offered`);
        await p.fill('#layer', '27');
        assert((await settle(p)) === 'failed' && (await p.textContent('#error-text')) === text, `${name}: not said again`);
        await p.fill('#layer', '26');
        await settle(p);
      }
      // Another image with "<svg" in its first bytes is still read as what it is.
      const tagged = png(4, 2, new Uint8Array(32), [['tEXt', Buffer.from('Comment\0<svg xmlns="http://www.w3.org/2000/svg">')]]);
      await converted(p, await openFile(p, file('tagged.png', tagged)));
      await converted(p, await openFile(p, file('good.svg', Buffer.from(good))));
    });

    await check('http: a part anchored at the drawing says where its origin stays, and why', async () => {
      await typeSettings(p, ['10', '26', '1000', '500']);
      await setPreparation(p, { anchor: 'centre' });
      await p.selectOption('#form', 'part');
      await converted(p, await openFile(p, file('art.png', greyPng(ART))));
      const { posix, design } = await sameAsPosix(p, 'a part at its centre');
      const [x, y] = posix.trim().split(/\s+/).slice(-2);
      const help = await p.textContent('#anchor-help');
      assert(help.includes(`The part's origin, which PADS gives as the part's position, stays at that ` +
        `pixel's centre (${x}, ${y}), not at the drawing's centre`), help);
      // The part is placed there in the design, and so in PADS.
      assert(new RegExp(`^${session.partname(nameAfter('art'))} .* ${x} ${y} `, 'm').test(design),
        `the part is not at ${x}, ${y}`);
      await p.selectOption('#form', 'lines');
      await setPreparation(p, {});
      await typeSettings(p, ['10', '26', '0', '0']);
      await settle(p);
    });
  }

  await check(`${origin}: nothing loaded from elsewhere and no script errors`, async () => {
    assert(outside.length === 0, `requests: ${outside.join(', ')}`);
    assert(errors.length === 0, `errors: ${errors.join(' | ')}`);
  });
  await context.close();
}

// Phones and half a screen: no sideways scrolling, no box of settings of its own, and
// previews a designer can use.
async function layout(browser, url) {
  for (const [width, height] of [[360, 740], [375, 667], [390, 844], [800, 900], [1280, 800], [3840, 2160]]) {
    await check(`layout at ${width} x ${height}`, async () => {
      const context = await browser.newContext({ viewport: { width, height } });
      const p = await context.newPage();
      await p.goto(url);
      const long = 'a-very-long-file-name-for-the-top-copper-logo-of-the-board.png';
      await converted(p, await openFile(p, file(long, greyPng(ART))));
      const m = await p.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        inner: innerWidth,
        stages: [...document.querySelectorAll('.stage')].map((s) => s.getBoundingClientRect().toJSON()),
        boxes: [...document.querySelectorAll('#controls, #controls *')]
          .filter((e) => e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible')
          .map((e) => e.id || e.tagName),
      }));
      assert(m.scroll <= m.inner, `the page is ${m.scroll} px wide in ${m.inner}`);
      assert(m.boxes.length === 0, `boxes that scroll: ${m.boxes}`);
      const [a, b] = m.stages;
      for (const s of m.stages) {
        assert(s.height >= 0.4 * height, `a preview ${s.height} px tall in ${height}`);
        assert(s.left >= 0 && s.right <= width, `a preview from ${s.left} to ${s.right}`);
      }
      const apart = a.bottom <= b.top || a.right <= b.left;
      assert(apart, 'the previews overlap');
      if (width < 700) assert(a.bottom <= b.top, 'not stacked on a phone');
      else assert(a.right <= b.left, 'not side by side');
      // Tab goes through the settings first where they stand first, beside the previews.
      await p.focus('#example');
      await p.keyboard.press('Tab');
      const first = await p.evaluate(() => !!document.activeElement.closest('#controls'));
      assert(first === (width >= 1100), `after the header, Tab reaches ${first ? 'the settings' : 'the previews'}`);
      if (width === 390) await p.screenshot({ path: path.join(root, 'build-web/rastlin-web-phone.png'), fullPage: true });
      await context.close();
    });
  }
}

// On a phone, the image's settings between the previews and the result they change: the
// design's preview and Width in one screen, and Width and the figures in another.
async function nearby(browser, url) {
  await check('layout at 360 x 740: Width beside the previews and the result it changes', async () => {
    const context = await browser.newContext({ viewport: { width: 360, height: 740 } });
    const p = await context.newPage();
    await p.goto(url);
    await converted(p, await openFile(p, file('art.png', greyPng(ART))));
    const at = await p.evaluate(() => Object.fromEntries(['design-stage', 'level', 'target', 'items', 'get-asc']
      .map((id) => [id, document.getElementById(id).getBoundingClientRect().toJSON()])));
    const screen = 740;
    assert(at.target.bottom - at['design-stage'].top <= screen,
      `Width ends ${Math.round(at.target.bottom - at['design-stage'].top)} px below the design's preview's top`);
    assert(at['get-asc'].bottom - at.level.top <= screen,
      `the download ends ${Math.round(at['get-asc'].bottom - at.level.top)} px below the threshold`);
    assert(at.level.top > at['design-stage'].bottom && at.items.top > at.target.bottom, 'not in that order');
    await context.close();
  });
}

// axe-core's checks of the page at its main states, at a wide window and a phone's.
async function accessible(browser, url) {
  const axe = require('axe-core');
  for (const width of [1280, 360]) {
    await check(`accessibility at ${width} px wide: no violations axe-core finds, empty, busy, done and failed`, async () => {
      const context = await browser.newContext({ viewport: { width, height: 760 } });
      const p = await context.newPage();
      await p.goto(url);
      const found = [];
      const run = async (state) => {
        await p.addScriptTag({ content: axe.source });
        const v = await p.evaluate(() => axe.run(document).then((r) =>
          r.violations.map((x) => `${x.id} (${x.nodes.map((n) => n.target.join(' ')).join(', ')})`)));
        found.push(...v.map((x) => `${state}: ${x}`));
      };
      await run('empty');
      // Busy: a large image still being decoded and read.
      const big = greyImage(2000, 2000, 3).bytes;
      await p.setInputFiles('#file', file('big.png', big));
      assert((await p.evaluate(() => document.body.dataset.state)) === 'busy', 'not busy');
      await run('busy');
      await converted(p, await settle(p));
      await run('done');
      await p.selectOption('#form', 'part');
      await p.click('#add-level');
      await p.check('#original');
      await converted(p, await settle(p));
      await run('done, a part on two levels, the original shown');
      assert((await openFile(p, file('notes.txt', Buffer.from('hello\n')))) === 'failed', 'no failure');
      await run('failed');
      assert(found.length === 0, found.join('; '));
      await context.close();
    });
  }
}

const server = await serve();
const browser = await launch();
try {
  await suite(browser, `http://127.0.0.1:${server.address().port}/rastlin.html`, 'http');
  await layout(browser, `http://127.0.0.1:${server.address().port}/rastlin.html`);
  await nearby(browser, `http://127.0.0.1:${server.address().port}/rastlin.html`);
  await accessible(browser, `http://127.0.0.1:${server.address().port}/rastlin.html`);
  await suite(browser, pathToFileURL(page).href, 'file');
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
await check('the command from the original image, run wherever the page showed one', async () => {
  assert(fromOriginal >= 20, `run for ${fromOriginal} designs`);
});
finish();
