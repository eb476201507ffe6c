// The page in Debian's Chromium, loaded over HTTP from 127.0.0.1 and from file://: what it
// downloads must be what the command line makes, and a failure must offer no download.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';
import { assert, bmp, check, finish, random, root, runNative, same, scratch } from './harness.mjs';
import { png } from './png.mjs';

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

// Pixels of a downloaded bitmap, top row first, after checking it is the classic kind.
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
  return { width, height, set };
}

// The page's state once it has finished: 'done' or 'failed'.
async function settle(p) {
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
  const [d] = await Promise.all([p.waitForEvent('download'), p.click(button)]);
  return fs.readFileSync(await d.path());
}

async function typeSettings(p, [scale, level, x, y]) {
  await p.fill('#scale', scale);
  await p.fill('#layer', level);
  await p.fill('#xoff', x);
  await p.fill('#yoff', y);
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
  });

  await check(`${origin}: nothing loaded from elsewhere and no script errors`, async () => {
    assert(outside.length === 0, `requests: ${outside.join(', ')}`);
    assert(errors.length === 0, `errors: ${errors.join(' | ')}`);
  });
  await context.close();
}

const server = await serve();
const browser = await launch();
try {
  await suite(browser, `http://127.0.0.1:${server.address().port}/rastlin.html`, 'http');
  await suite(browser, pathToFileURL(page).href, 'file');
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
finish();
