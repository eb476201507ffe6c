// The page under load, in Chromium: an 8000 x 8000 PNG of line art (WEB_BENCH_SIZE), a
// noisy 8000 x 8000 photo (on one level, with one level added, and as one part), and a
// 4096 x 4096 dither as a 1-bit BMP taken as it is. Reports
// the browser's own decode time of each PNG, the time from choosing the file or changing a
// setting to the download being offered and to the design's preview being drawn, the
// core's own time, the longest task on the page's thread and the renderer's peak memory.
// It judges nothing.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/web/chromium.mjs';
import { bmpOf, random, root, scratch } from '../tests/web/harness.mjs';
import { png } from '../tests/web/png.mjs';

const size = Number(process.env.WEB_BENCH_SIZE || 8000);
const ditherSize = Number(process.env.WEB_BENCH_DITHER || 4096);
const work = scratch();

// Rings and bars with soft edges, as a scanned or exported logo has: grey levels at the
// edges, solid areas between.
function artwork(n) {
  const rgba = new Uint8Array(4 * n * n);
  const c = n / 2;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const r = Math.hypot(x - c, y - c) / n;
      const ring = Math.abs(((r * 12) % 1) - 0.5) * 2; // 0 at a ring's middle
      const bar = Math.abs((((x + 3 * y) / n) * 9) % 1 - 0.5) * 2;
      const ink = Math.min(ring, y > c ? bar : 1);
      const v = Math.max(0, Math.min(255, Math.round((ink - 0.35) * 1200)));
      const at = 4 * (y * n + x);
      rgba[at] = rgba[at + 1] = rgba[at + 2] = v;
      rgba[at + 3] = 255;
    }
  }
  return png(n, n, rgba);
}

// A photo with grain: broad light and dark areas, every pixel off by up to 30 levels, so
// that a threshold through the middle tones draws millions of small runs.
function noisy(n) {
  const grey = new Uint8Array(n * n);
  const next = random(5);
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const v = 128 + 100 * Math.sin(x / 700) * Math.cos(y / 900) + (next() - 0.5) * 60;
      grey[y * n + x] = Math.max(0, Math.min(255, Math.round(v)));
    }
  }
  return png(n, n, grey, [], { grey: true, level: 1 });
}

const pngPath = path.join(work, 'artwork.png');
fs.writeFileSync(pngPath, artwork(size));
const noisyPath = path.join(work, 'noisy.png');
fs.writeFileSync(noisyPath, noisy(size));
const next = random(1);
const stride = Math.ceil(ditherSize / 32) * 4;
const data = Buffer.alloc(stride * ditherSize);
for (let i = 0; i < data.length; i++) data[i] = Math.floor(next() * 256);
const bmpPath = path.join(work, 'dither.bmp');
fs.writeFileSync(bmpPath, bmpOf(ditherSize, ditherSize, data));

// Resident memory of the renderers this process started, sampled while the page works.
function renderers() {
  const parent = new Map();
  const kind = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      kind.set(pid, fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'));
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid, hops = 0; p && p !== '0' && hops < 10; p = parent.get(p), hops++) {
      if (p === String(process.pid)) return true;
    }
    return false;
  };
  let bytes = 0;
  for (const [pid, renderer] of kind) {
    if (!renderer || !ours(pid)) continue;
    try {
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) bytes += Number(rss[1]) * 1024;
    } catch {
      // Gone meanwhile.
    }
  }
  return bytes;
}

let peak = 0;
const sampler = setInterval(() => {
  peak = Math.max(peak, renderers());
}, 100);

const mb = (b) => `${Math.round(b / 1048576)} MB`;
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (process.env.WEB_BENCH_CONSOLE) page.on('console', (m) => console.log('    page:', m.text()));
  await page.goto(pathToFileURL(path.join(root, 'build-web/rastlin.html')).href);
  await page.evaluate(() => {
    localStorage.clear();
    window.longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
    }).observe({ type: 'longtask' });
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.hidden = true;
    document.body.append(input);
  });
  await page.click('#reset');
  await new Promise((resolve) => setTimeout(resolve, 500));
  console.log(`renderer memory before any image: ${mb(renderers())}`);

  // The browser's own decode of a file, as the page's worker asks for it.
  async function decodeTime(file) {
    await page.setInputFiles('#bench-file', file);
    return page.evaluate(async () => {
      const f = document.getElementById('bench-file').files[0];
      const t = performance.now();
      const b = await createImageBitmap(f, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const ms = performance.now() - t;
      b.close();
      return ms;
    });
  }
  const decode = await decodeTime(pngPath);
  console.log(`${size} x ${size} line art PNG (${mb(fs.statSync(pngPath).size)}): the browser decodes it in ${s(decode)}`);

  const finished = () => page.waitForFunction(
    () => ['done', 'failed'].includes(document.body.dataset.state), null, { timeout: 600000 });
  const status = () => page.evaluate(() => ({
    state: document.body.dataset.state,
    items: document.getElementById('items').textContent,
    text: document.getElementById('status-text').textContent,
    longest: window.longest,
  }));

  async function measure(what, act) {
    await page.evaluate(() => {
      window.longest = 0;
      document.body.dataset.state = 'measuring';
    });
    peak = 0;
    const start = Date.now();
    await act();
    await page.waitForFunction(() => !document.getElementById('get-asc').disabled ||
      document.body.dataset.state === 'failed', null, { timeout: 600000 });
    const offered = Date.now() - start;
    await finished();
    const shown = Date.now() - start;
    const r = await status();
    const core = /converted in ([\d.]+ m?s)/.exec(r.text);
    const drawn = /design drawn in ([\d.]+ m?s)/.exec(r.text);
    const made = /bitmap made in ([\d.]+ m?s)/.exec(r.text);
    const items = /pieces/.test(r.items) ? r.items : `${r.items} items`;
    console.log(`  ${what}: ${r.state}, ${items}; download after ${s(offered)}, design ` +
      `preview after ${s(shown)}; bitmap made in ${made ? made[1] : '?'}, the core's own time ` +
      `${core ? core[1] : '?'}, the design drawn in ${drawn ? drawn[1] : '?'}; longest ` +
      `page task ${Math.round(r.longest)} ms; renderer peak ${mb(peak)}`);
  }

  await measure('new image', () => page.setInputFiles('#file', pngPath));
  const slider = (v) => page.evaluate((level) => {
    const e = document.getElementById('level');
    e.value = level;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, v);
  await measure('threshold moved', () => slider(100));
  await measure('Invert ticked', () => page.click('#invert'));
  await measure('Invert unticked', () => page.click('#invert'));
  // WEB_BENCH_QUICK: the line art's first steps and the noisy photo only.
  if (!process.env.WEB_BENCH_QUICK) await moreSteps();
  async function moreSteps() {
  await measure('scale changed', () => page.fill('#scale', '12'));
  await measure('width of 2000 mils', () => page.fill('#target', '2000'));
  await measure('threshold moved at that width', () => slider(140));
  await measure('width cleared', () => page.fill('#target', ''));
  await measure('turned 90 degrees', () => page.selectOption('#rotate', '90'));
  await measure('mirrored', () => page.check('#mirror'));
  await measure('margins trimmed', () => page.check('#trim'));
  await measure('specks under 5 pixels cleaned up', () => page.fill('#specks', '5'));
  await measure('at a width of 2000 mils', () => page.fill('#target', '2000'));
  await measure('centred on the offsets', () => page.selectOption('#anchor', 'centre'));
  await page.click('#reset');
  await finished();
  await measure('ordered dither', () => page.selectOption('#dither', 'ordered'));
  await measure('error diffusion', () => page.selectOption('#dither', 'diffusion'));
  await page.click('#reset');
  await finished();
  }

  const noisyDecode = await decodeTime(noisyPath);
  console.log(`${size} x ${size} noisy photo PNG (${mb(fs.statSync(noisyPath).size)}): the browser ` +
    `decodes it in ${s(noisyDecode)}`);
  await measure('new image', () => page.setInputFiles('#file', noisyPath));
  await measure('threshold moved', () => slider(120));
  await measure('Invert ticked', () => page.click('#invert'));
  await measure('Invert unticked', () => page.click('#invert'));
  await measure('threshold moved back', () => slider(127));
  // The same runs on a second level (21, at the scale + 2 x 2 mils: --level 21:14, as
  // bench/run.sh), then as one part on the settings' level alone.
  await page.click('#add-level');
  await finished();
  await page.selectOption('#lv-0-level', '21');
  await finished();
  await page.selectOption('#lv-0-mode', 'expansion');
  await finished();
  await measure('one level added (--level 21:14)', () => page.fill('#lv-0-value', '2'));
  await page.click('#lv-0-remove');
  await finished();
  await measure('as one part (--part)', () => page.selectOption('#form', 'part'));
  await measure('back to loose lines', () => page.selectOption('#form', 'lines'));
  await page.click('#reset');
  await finished();

  console.log(`${ditherSize} x ${ditherSize} dither, a 1-bit BMP taken as it is:`);
  await measure('new image', () => page.setInputFiles('#file', bmpPath));
} finally {
  clearInterval(sampler);
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
