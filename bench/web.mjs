// The page under load: a 4096 x 4096 dither, as a 1-bit BMP taken as is and as a PNG made
// 1-bit in the page. Reports the time until the design can be downloaded and until the
// preview is drawn, and the longest the page's own thread was held up; it judges nothing.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/web/chromium.mjs';
import { bmpOf, random, root, scratch } from '../tests/web/harness.mjs';
import { png } from '../tests/web/png.mjs';

const size = Number(process.env.WEB_BENCH_SIZE || 4096);
const work = scratch();
const next = random(1);
const stride = Math.ceil(size / 32) * 4;
const data = Buffer.alloc(stride * size);
for (let i = 0; i < data.length; i++) data[i] = Math.floor(next() * 256);
const bmpPath = path.join(work, 'dither.bmp');
fs.writeFileSync(bmpPath, bmpOf(size, size, data));
const rgba = new Uint8Array(4 * size * size);
for (let i = 0; i < size * size; i++) {
  const v = next() < 0.5 ? 0 : 255;
  rgba.set([v, v, v, 255], 4 * i);
}
const pngPath = path.join(work, 'dither.png');
fs.writeFileSync(pngPath, png(size, size, rgba));

const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  await page.goto(pathToFileURL(path.join(root, 'build-web/rastlin.html')).href);
  for (const [what, file] of [['1-bit BMP as is', bmpPath], ['PNG, thresholded', pngPath]]) {
    await page.evaluate(() => {
      document.body.dataset.state = 'opening';
      document.getElementById('get-asc').disabled = true;
      window.longest = 0;
      let last = performance.now();
      const tick = (t) => {
        window.longest = Math.max(window.longest, t - last);
        last = t;
        if (document.body.dataset.state !== 'done') requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const start = Date.now();
    await page.setInputFiles('#file', file);
    await page.waitForFunction(() => !document.getElementById('get-asc').disabled, null,
      { timeout: 300000 });
    const offered = (Date.now() - start) / 1000;
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), null,
      { timeout: 300000 });
    const seconds = (Date.now() - start) / 1000;
    const r = await page.evaluate(() => ({
      state: document.body.dataset.state,
      items: document.getElementById('items').textContent,
      longest: window.longest,
      status: document.getElementById('status-text').textContent,
    }));
    console.log(`${what}: ${size} x ${size}, ${r.state}, ${r.items} items, download offered after ` +
      `${offered.toFixed(2)} s, preview after ${seconds.toFixed(2)} s, longest main-thread frame ` +
      `${r.longest.toFixed(0)} ms (${r.status})`);
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
