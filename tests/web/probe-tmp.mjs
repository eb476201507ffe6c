import { launch } from './chromium.mjs';
const b = await launch();
for (const [w, h, name] of [[390, 844, 'phone'], [800, 900, 'half'], [1920, 1080, 'wide']]) {
  const p = await b.newPage({ viewport: { width: w, height: h } });
  p.on('pageerror', (e) => console.log('pageerror', String(e)));
  await p.goto('file:///work/h-web/build-web/rastlin.html');
  await p.click('#example');
  await p.waitForFunction(() => ['done','failed'].includes(document.body.dataset.state));
  console.log(name, await p.evaluate(() => ({ sw: document.documentElement.scrollWidth, iw: innerWidth,
    stages: [...document.querySelectorAll('.stage')].map((s) => { const r = s.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); }) })));
  await p.screenshot({ path: `/tmp/shot-${name}.png`, fullPage: true });
  await p.close();
}
await b.close();
