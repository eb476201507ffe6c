// The page's worker: decodes the image, keeps its luminance, prepares the 1-bit bitmap,
// runs the core, reads the design back and draws both previews on the canvases the page
// handed over, so that the page's own thread never waits on any of it.
'use strict';

// Pixels the page makes into one bitmap at most: three bytes each while it is prepared.
const MOST_PIXELS = 100e6;
const MOST_DECODED = 200e6;
const STRIP = 256; // rows read from the decoded image at a time

let session = null;
const ready = createRastlin().then((Module) => {
  session = rastlinSession(Module);
});

let source = null; // { name, kind, bytes, width, height, lum, alpha, mono, otsu, header }
let wanted = null; // the newest run asked for and not yet begun
let running = false;
let shown = null; // what the previews show: { bits, width, height, values, segs, box }
const canvases = {}; // bitmap, design: OffscreenCanvas
let view = null; // { k, cx, cy, dpr }
let resampled = null; // { key, lum, alpha, width, height }
let drawing = false; // a draw for the newest view is on its way
let refused = null; // why the last file could not be opened

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));
const number = (v) => Math.round(v).toLocaleString('en-US');

class Superseded extends Error {}

function say(id, stage) {
  postMessage({ type: 'progress', id, stage });
}

// A failure in the designer's words; `core` is the core's own status and message.
class Refusal extends Error {
  constructor(words, core) {
    super(words);
    this.core = core;
  }
}

onmessage = (e) => {
  const m = e.data;
  if (m.type === 'canvases') {
    canvases.bitmap = m.bitmap;
    canvases.design = m.design;
  } else if (m.type === 'view') {
    view = m.view;
    for (const which of ['bitmap', 'design']) {
      const c = canvases[which];
      const [w, h] = m.sizes[which];
      if (c && (c.width !== w || c.height !== h)) {
        c.width = w;
        c.height = h;
      }
    }
    // Views come faster than large previews draw: draw the newest once the queue is read.
    if (!drawing) {
      drawing = true;
      setTimeout(() => {
        drawing = false;
        draw();
      }, 0);
    }
  } else if (m.type === 'run') {
    // A run without a file of its own is for the file a run still waiting brought.
    wanted = m.file || !wanted ? m : { ...m, file: wanted.file };
    if (!running) loop();
  }
};

async function loop() {
  running = true;
  try {
    await ready;
    while (wanted) {
      const job = wanted;
      wanted = null;
      try {
        await run(job);
      } catch (err) {
        if (err instanceof Superseded) continue;
        const words = err instanceof Refusal ? err.message : outOfMemory(err)
          ? 'The page ran out of memory at this size. Choose a smaller width or a larger ' +
            'scale, or close other tabs, and try again.'
          : `Something went wrong in the page: ${String((err && err.message) || err)}`;
        postMessage({ type: 'failed', id: job.id, words, core: err.core || null });
      }
    }
  } finally {
    running = false;
  }
}

function outOfMemory(err) {
  return err instanceof RangeError && /memory|allocat|length/i.test(err.message);
}

async function step(id, stage) {
  say(id, stage);
  await pause();
  if (wanted) throw new Superseded();
}

// ---- reading the file ------------------------------------------------------------------

const KINDS = [
  ['PNG', (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47],
  ['JPEG', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['GIF', (b) => b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38],
  ['WebP', (b) => b[0] === 0x52 && b[1] === 0x49 && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42],
  ['BMP', (b) => b[0] === 0x42 && b[1] === 0x4d],
  ['AVIF', (b) => b[4] === 0x66 && b[5] === 0x74 && b[6] === 0x79 && b[7] === 0x70],
  ['ICO', (b) => b[0] === 0 && b[1] === 0 && b[2] === 1 && b[3] === 0],
];

function kindOf(bytes) {
  for (const [kind, test] of KINDS) if (bytes.length >= 12 && test(bytes)) return kind;
  return bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d ? 'BMP' : null;
}

// The file as the page keeps it, or a Refusal saying what is wrong with it. Nothing of the
// file before stays meanwhile.
async function openFile(job) {
  const { name, blob, bitmap, svg } = job.file;
  source = null;
  resampled = null;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (wanted && wanted.file) throw new Superseded();
  if (bytes.length === 0) {
    throw new Refusal(`${name} is empty (0 bytes): there is nothing in it to convert. Save ` +
      'the image again from the program that made it, or open another file.');
  }
  const kind = svg ? 'SVG' : kindOf(bytes);
  const mono = kind === 'BMP' ? classicMono(bytes) : null;
  const next = { name, kind, bytes, mono, header: kind === 'BMP' ? bmpHeader(bytes) : null };
  if (bitmap) {
    await readPixels(bitmap, job.id, next);
    return next;
  }
  if (mono && job.options.takeMono) return next; // taken as it is: no need to draw it
  if (!kind) {
    throw new Refusal(`${name} is not an image this page can read. Open a PNG, JPEG, GIF, ` +
      'WebP, SVG or BMP file.');
  }
  say(job.id, `Decoding the ${kind}`);
  let decoded = null;
  try {
    decoded = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (err) {
    decoded = null;
  }
  if (wanted && wanted.file) {
    if (decoded) decoded.close();
    throw new Superseded();
  }
  if (!decoded) {
    // A bitmap the browser cannot draw may still be one the core reads as it is.
    if (mono) return next;
    throw new Refusal(`${name}: this ${kind} is damaged or cut short, or too large for the ` +
      'browser to decode. Save it again from the program that made it, or open another file.');
  }
  await readPixels(decoded, job.id, next);
  return next;
}

// The decoded image's luminance and alpha, a strip of rows at a time so that its RGBA
// copy never exists whole; a large image in bands, one to each of a few helpers.
async function readPixels(bitmap, id, into) {
  const { width, height } = bitmap;
  try {
    if (width * height > MOST_DECODED) {
      throw new Refusal(`${into.name} is ${number(width)} × ${number(height)} pixels; the ` +
        `page can hold ${number(MOST_DECODED)}. Scale it down in an image editor first.`);
    }
    say(id, 'Reading the pixels');
    const lum = new Uint8Array(width * height);
    const alpha = new Uint8Array(width * height);
    const counts = new Int32Array(256);
    if (!(width * height >= 4e6 && helpers().length > 1 && await inBands(bitmap, lum, alpha, counts, into.name))) {
      readBand(bitmap, lum, alpha, counts);
    }
    Object.assign(into, { width, height, lum, alpha, otsu: otsu(lum, alpha, counts) });
  } finally {
    bitmap.close();
  }
}

function readBand(bitmap, lum, alpha, counts) {
  const { width, height } = bitmap;
  const rows = Math.max(1, Math.min(height, STRIP));
  const g = new OffscreenCanvas(width, rows).getContext('2d', { willReadFrequently: true });
  for (let y = 0; y < height; y += rows) {
    const n = Math.min(rows, height - y);
    g.clearRect(0, 0, width, rows);
    g.drawImage(bitmap, 0, y, width, n, 0, 0, width, n);
    luminanceInto(g.getImageData(0, 0, width, n).data, lum, alpha, y * width, counts);
  }
}

// The helpers' own script: readBand on the band they are sent, the result handed back.
function helper() {
  onmessage = (e) => {
    const { bitmap } = e.data;
    const n = bitmap.width * bitmap.height;
    const part = { lum: new Uint8Array(n), alpha: new Uint8Array(n), counts: new Int32Array(256) };
    readBand(bitmap, part.lum, part.alpha, part.counts);
    bitmap.close();
    postMessage(part, [part.lum.buffer, part.alpha.buffer, part.counts.buffer]);
  };
}

let pool = null;
function helpers() {
  if (pool) return pool;
  pool = [];
  const n = Math.min(4, (self.navigator && navigator.hardwareConcurrency || 2) - 1);
  try {
    const text = [STRIP, luminanceInto, readBand, helper].map((f, i) =>
      (i === 0 ? `const STRIP = ${f};` : String(f))).join('\n') + '\nhelper();';
    const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    for (let i = 0; i < n; i++) pool.push(new Worker(url));
  } catch (e) {
    pool = []; // no workers of its own here: one thread reads it all
  }
  return pool;
}

// False when the bands could not be read, so that one thread reads the image instead.
async function inBands(bitmap, lum, alpha, counts, name) {
  const { width, height } = bitmap;
  const rows = Math.ceil(height / pool.length);
  let closed = false;
  try {
    const bands = await Promise.all(pool.map((h, i) => {
      const y = i * rows;
      const n = Math.min(rows, height - y);
      return n > 0 ? createImageBitmap(bitmap, 0, y, width, n,
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' }) : null;
    }));
    bitmap.close(); // the bands hold every pixel now
    closed = true;
    const parts = await Promise.all(pool.map(async (h, i) => {
      const band = bands[i];
      if (!band) return null;
      const part = await new Promise((resolve, reject) => {
        h.onmessage = (e) => resolve(e.data);
        h.onerror = (e) => {
          e.preventDefault();
          reject(new Error(e.message));
        };
        h.postMessage({ bitmap: band }, [band]);
      });
      return { y: i * rows, ...part };
    }));
    for (const part of parts) {
      if (!part) continue;
      lum.set(part.lum, part.y * width);
      alpha.set(part.alpha, part.y * width);
      for (let v = 0; v < 256; v++) counts[v] += part.counts[v];
    }
    return true;
  } catch (e) {
    // A helper lost (out of memory, say) takes the rest down with it: start them afresh.
    for (const h of pool) h.terminate();
    pool = null;
    counts.fill(0);
    if (closed) {
      throw new Refusal(`The page could not read the pixels of ${name} (${e.message}); it may be ` +
        'short of memory. Close other tabs, or scale the image down, and open it again.');
    }
    return false;
  }
}

// ---- preparing the bitmap ----------------------------------------------------------------

function refuseSize(width, height, what) {
  if (width * height <= MOST_PIXELS) return;
  throw new Refusal(`${what} needs ${number(width)} × ${number(height)} pixels; the page ` +
    `can hold ${number(MOST_PIXELS)}. Choose a smaller width or a larger scale.`);
}

// The image at the size the settings ask for, as luminance and alpha with the rectangle
// to take from them: the decoded image itself, or its resampled copy, kept while the size
// stays.
function sized(job, o, scale, rect) {
  const src = source;
  let width = rect.w;
  let height = rect.h;
  const mils = o.target > 0 ? (o.unit === 'mm' ? o.target / 0.0254 : o.target) : 0;
  if (mils > 0 && scale > 0) {
    // The width asked for is the drawing's, once it is turned.
    const turned = o.rotate === 90 || o.rotate === 270;
    const across = Math.max(1, Math.round(mils / scale));
    const along = Math.max(1, Math.round(((turned ? rect.w : rect.h) * across) / (turned ? rect.h : rect.w)));
    refuseSize(across, along, `${src.name}: a width of ${o.target} ${o.unit === 'mm' ? 'mm' : 'mils'} at ${scale} mils a pixel`);
    [width, height] = turned ? [along, across] : [across, along];
  }
  if (width === rect.w && height === rect.h) {
    return { lum: src.lum, alpha: src.alpha, stride: src.width, rect };
  }
  const key = [rect.x, rect.y, rect.w, rect.h, width, height].join();
  if (!resampled || resampled.key !== key) {
    say(job.id, 'Resampling');
    resampled = null;
    resampled = { key, ...resample(src.lum, src.alpha, src.width, rect, width, height) };
  }
  return { lum: resampled.lum, alpha: resampled.alpha, stride: width, rect: { x: 0, y: 0, w: width, h: height } };
}

// The 1-bit pixels for the job's settings, top row first, before turning.
function pixels(job, o, scale) {
  const src = source;
  if (o.asIs) {
    refuseSize(Math.max(0, src.mono.width), Math.abs(src.mono.height), `${src.name}, made into a new bitmap,`);
    const d = decodeMono(src.bytes);
    if (o.invert) for (let i = 0; i < d.set.length; i++) d.set[i] ^= 1;
    return d;
  }
  const how = { level: o.level, invert: o.invert, transparent: o.transparent, dither: o.dither };
  let rect = { x: 0, y: 0, w: src.width, h: src.height };
  let whole = null;
  if (o.trim) {
    whole = binarize(src.lum, src.alpha, src.width, null, how);
    const box = bbox(whole, src.width, src.height);
    if (box) rect = box;
  }
  const img = sized(job, o, scale, rect);
  // Not resampled, the pixels are the ones just found: the margins go when it is turned.
  if (whole && img.lum === src.lum) return { width: src.width, height: src.height, set: whole };
  return { width: img.rect.w, height: img.rect.h, set: binarize(img.lum, img.alpha, img.stride, img.rect, how) };
}

// A 1-bit bitmap's rows for the preview, as the page writes them.
function bitsOf(bmp) {
  const v = new DataView(bmp.buffer, bmp.byteOffset, bmp.byteLength);
  const width = v.getInt32(18, true);
  return { bytes: bmp, offset: 62, stride: ((width + 31) >>> 5) * 4, width, height: v.getInt32(22, true) };
}

async function run(job) {
  const { id } = job;
  shown = null;
  draw();
  if (job.file) {
    try {
      source = await openFile(job);
      refused = null;
    } catch (err) {
      // Said again for every setting changed until another file comes.
      if (!(err instanceof Superseded)) refused = err;
      throw err;
    }
  }
  if (!source) throw refused || new Superseded();
  // The level Otsu's method finds, unless the designer chose one.
  const o = { ...job.options, level: job.options.level ?? source.otsu ?? 127 };
  const started = performance.now();
  const scale = session.setting(o.settings[0]);
  const asIs = source.mono && (o.takeMono || source.lum === undefined);
  const prepared = o.trim || o.rotate || o.mirror || o.specks > 1 || o.invert;
  postMessage({
    type: 'opened', id, name: source.name, kind: source.kind, header: source.header,
    asIs: !!asIs, mono: asIs ? source.mono : null, otsu: source.otsu ?? null,
    width: source.width || (source.mono && Math.max(0, source.mono.width)) || 0,
    height: source.height || (source.mono && Math.abs(source.mono.height)) || 0,
    lightOnTransparent: source.lum ? lightOnTransparent(source.lum, source.alpha, o.level) : false,
  });
  await step(id, 'Making the 1-bit bitmap');
  let bmp;
  let bits;
  const notes = {};
  if (asIs && !prepared) {
    bmp = source.bytes.slice();
    bits = null; // drawn once the core has read it
  } else if (!asIs && !o.trim && !o.rotate && !o.mirror && !(o.specks > 1) && o.dither === 'none') {
    // A plain threshold, in one pass from the luminance kept.
    const img = sized(job, o, scale, { x: 0, y: 0, w: source.width, h: source.height });
    bmp = thresholdBmp(img.lum, img.alpha, img.stride, img.rect, o, scale);
    bits = bitsOf(bmp);
  } else {
    if (asIs) {
      // Prepared pixels come from a bitmap the core must first accept as it is.
      const r = session.convert(source.bytes, o.settings);
      if (r.status !== 0) throw coreRefusal(r, `${source.name}`);
    }
    let p = pixels(job, { ...o, asIs }, scale);
    if (o.specks > 1) {
      await step(id, 'Removing specks and filling pinholes');
      Object.assign(notes, despeckle(p.set, p.width, p.height, o.specks));
    }
    const box = o.trim ? bbox(p.set, p.width, p.height) : null;
    p = place(p.set, p.width, p.height, box, o.rotate, o.mirror);
    await step(id, 'Writing the 1-bit bitmap');
    bmp = encodeBmp(p.set, p.width, p.height, scale);
    bits = bitsOf(bmp);
  }
  const picture = bits ? { width: bits.width, height: bits.height }
    : { width: Math.max(0, source.mono.width), height: Math.abs(source.mono.height) };
  const prepareSeconds = (performance.now() - started) / 1000;

  // Where the drawing goes: its bottom-left pixel at the offsets, or its centre there.
  const settings = [...o.settings];
  if (o.anchor === 'centre') {
    const size = picture;
    const xs = [session.setting(o.settings[2]), session.setting(o.settings[3])];
    const moved = [xs[0] - Math.round(((size.width - 1) * scale) / 2),
      xs[1] - Math.round(((size.height - 1) * scale) / 2)];
    if (moved.some((v) => v < -32768 || v > 32767)) {
      throw new Refusal(`Centred on ${xs[0]}, ${xs[1]} mils, the drawing's corner would be at ` +
        `${moved[0]}, ${moved[1]} mils, beyond the ±32,767 mils the offsets can hold. Move ` +
        'the centre nearer the origin, or anchor the corner.');
    }
    settings[2] = String(moved[0]);
    settings[3] = String(moved[1]);
  }

  await step(id, 'Converting');
  let last = 0;
  const t0 = performance.now();
  const r = session.convert(bmp, settings, (bytes) => {
    const now = Date.now();
    if (now - last > 100) {
      last = now;
      say(id, `Converting: ${(bytes / 1048576).toFixed(1)} MB written`);
    }
  });
  const convertSeconds = (performance.now() - t0) / 1000;
  if (r.status !== 0) throw coreRefusal(r, `${source.name.replace(/\.[^.]*$/, '')}-1bit.bmp`);
  if (!bits) bits = monoBits(source.bytes); // drawn from the file's own rows
  const values = settings.map((t) => session.setting(t));
  shown = { ...picture, bits, values, segs: null, box: null };
  const design = r.design;
  const blocks = r.blocks;
  // The page gets a copy of the bitmap: the preview goes on drawing from this one.
  const offered = bmp.slice();
  postMessage({
    type: 'converted', id, settings, values, bmp: offered.buffer, design: design.buffer,
    width: picture.width, height: picture.height,
    notes, seconds: { prepare: prepareSeconds, convert: convertSeconds },
  }, [offered.buffer, design.buffer]);
  drawBitmap();
  postMessage({ type: 'drawn', id, which: 'bitmap' });

  await step(id, 'Reading the design back for the preview');
  const t1 = performance.now();
  const d = readDesign(blocks);
  shown.segs = d.segs;
  shown.box = d.box;
  drawDesign();
  postMessage({
    type: 'preview', id, items: d.items, box: d.box, seconds: (performance.now() - t1) / 1000,
  });
}

// The core's refusal, said for the designer, its own words kept beside.
function coreRefusal(r, file) {
  const why = {
    'Error reading file.': 'this BMP is damaged or cut short: its rows end before its header ' +
      'says they do. Save it again from the program that made it.',
    'Not Windows 3.0 format!': 'this BMP has a header the converter does not read. Untick ' +
      '"Take a 1-bit BMP as it is" to make a new 1-bit bitmap from it.',
    'Not enough memory.': 'the converter ran out of memory. Choose a smaller width or a ' +
      'larger scale.',
  }[r.message] || 'the converter could not convert it.';
  return new Refusal(`${file}: ${why}`, { status: r.status, message: r.message });
}

// ---- previews ------------------------------------------------------------------------------

const PAPER = [255, 255, 255];
const INK = [29, 35, 43];
const OUTSIDE = 0xfff3f0ee;
const BOARD = 0xff1f2a0f;
const COPPER = 0xff5cb3e3;

const word = ([r, g, b]) => (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
const SHADES = Uint32Array.from({ length: 257 }, (_, i) =>
  word(PAPER.map((p, c) => Math.round(p + ((INK[c] - p) * i) / 256))));

// The view for the bitmap's pixels; the page sends k as 0 for 'fit both'.
function effective() {
  if (!shown || !view) return null;
  if (view.k > 0) return view;
  const sizes = ['bitmap', 'design'].map((w) => canvases[w]).filter(Boolean);
  const k = Math.min(...sizes.map((s) => Math.min(s.width / Math.max(1, shown.width * 1.04 + 4),
    s.height / Math.max(1, shown.height * 1.04 + 4))));
  return { k: k > 0 ? k : 1, cx: shown.width / 2, cy: shown.height / 2, dpr: view.dpr };
}

function draw() {
  drawBitmap();
  drawDesign();
}

function drawBitmap() {
  const c = canvases.bitmap;
  if (!c || !c.width || !c.height) return;
  const g = c.getContext('2d');
  const v = effective();
  if (!v) {
    g.clearRect(0, 0, c.width, c.height);
    return;
  }
  const img = new ImageData(c.width, c.height);
  renderBitmap(shown.bits, v, new Uint32Array(img.data.buffer),
    c.width, c.height, SHADES, OUTSIDE);
  g.putImageData(img, 0, 0);
  const map = boardMap(v, c);
  if (map) marks(g, c, map, v.dpr, '#1f6feb', 'rgba(29,35,43,0.9)', 'rgba(255,255,255,0.85)');
}

// Board mils to canvas pixels, in step with the bitmap's view: pixel column i is drawn
// from X = x offset + i * scale, rows from the bottom one up. Without a usable scale the
// design is fitted on its own.
function boardMap(v, c) {
  const [s, , xo, yo] = shown.values;
  if (s > 0) {
    const k = v.k / s;
    return {
      k, ax: (0.5 - v.cx - xo / s) * v.k + c.width / 2,
      ay: (shown.height - 0.5 + yo / s - v.cy) * v.k + c.height / 2, step: true,
    };
  }
  if (!shown.box) return null;
  const [x0, y0, x1, y1] = shown.box;
  const k = Math.min(c.width / Math.max(1, x1 - x0), c.height / Math.max(1, y1 - y0)) * 0.9;
  return { k, ax: c.width / 2 - ((x0 + x1) / 2) * k, ay: c.height / 2 + ((y0 + y1) / 2) * k, step: false };
}

function drawDesign() {
  const c = canvases.design;
  if (!c || !c.width || !c.height) return;
  const g = c.getContext('2d');
  const v = effective();
  if (!v || !shown.segs) {
    g.clearRect(0, 0, c.width, c.height);
    return;
  }
  const map = boardMap(v, c);
  const img = new ImageData(c.width, c.height);
  const px = new Uint32Array(img.data.buffer);
  if (map) {
    const cover = new Uint8Array(c.width * c.height);
    renderDesign(shown.segs, map, cover, c.width, c.height);
    for (let i = 0; i < cover.length; i++) px[i] = cover[i] ? COPPER : BOARD;
  } else {
    px.fill(BOARD);
  }
  g.putImageData(img, 0, 0);
  if (map) marks(g, c, map, v.dpr, '#ffffff', 'rgba(255,255,255,0.9)', 'rgba(15,42,31,0.8)');
}

// The board's origin as a cross, and a scale bar in mils and mm.
function marks(g, c, { k, ax, ay }, dpr, cross, ink, back) {
  const d = dpr || 1;
  g.save();
  g.lineWidth = Math.max(1, d);
  g.strokeStyle = cross;
  const ox = ax;
  const oy = ay;
  if (ox > -20 * d && ox < c.width + 20 * d && oy > -20 * d && oy < c.height + 20 * d) {
    const r = 9 * d;
    g.beginPath();
    g.moveTo(ox - r, oy);
    g.lineTo(ox + r, oy);
    g.moveTo(ox, oy - r);
    g.lineTo(ox, oy + r);
    g.stroke();
    g.beginPath();
    g.arc(ox, oy, r / 2, 0, 2 * Math.PI);
    g.stroke();
  }
  if (k > 0 && Number.isFinite(k)) {
    const mils = barLength((90 * d) / k);
    const w = mils * k;
    const x = 10 * d;
    const y = c.height - 12 * d;
    g.font = `${11 * d}px system-ui, sans-serif`;
    const mm = mils * 0.0254;
    const mmText = mm >= 1 ? mm.toFixed(mm >= 10 ? 0 : 1) : mm.toPrecision(2);
    const label = `${number(mils)} mil = ${mmText} mm`;
    // On a backing of its own, so that it reads over the drawing too.
    g.fillStyle = back;
    g.fillRect(x - 4 * d, y - 16 * d, w + 14 * d + g.measureText(label).width, 20 * d);
    g.strokeStyle = ink;
    g.fillStyle = ink;
    g.beginPath();
    g.moveTo(x, y - 5 * d);
    g.lineTo(x, y);
    g.lineTo(x + w, y);
    g.lineTo(x + w, y - 5 * d);
    g.stroke();
    g.fillText(label, x + w + 6 * d, y);
  }
  g.restore();
}
