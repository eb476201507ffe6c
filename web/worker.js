// The page's worker: decodes the image and keeps its luminance, runs the pipeline for each
// job, converts with the core, traces the runs for the design's preview and draws both
// previews on the canvases the page handed over, so that the page's own thread never
// waits on any of it. createRastlin, the compiled core, comes before this in the script.
import { rastlinSession } from './core.js';
import { marks, renderBitmap, renderDrawings, renderOriginal, renderShapes } from './draw.js';
import { autoLevel, coreRefusal, monoLayout, number, Refusal, steps } from './pipeline.js';
import { dispatch, message } from './protocol.js';
import { headerFacts, kindOf } from './sniff.js';

const MOST_DECODED = 200e6; // pixels of a decoded image the page keeps
const MOST_DESIGN = 1.5 * 2 ** 30; // bytes of design the page holds for the download
const STRIP = 256; // rows read from the decoded image at a time

let session = null;
const ready = createRastlin().then((Module) => {
  session = rastlinSession(Module);
});

let source = null; // { name, kind, bytes, layout, image }, as the pipeline takes it
let memo = {}; // what the pipeline keeps for the source between runs
let wanted = null; // the newest run asked for and not yet begun
let running = false;
// What the previews show: { width, height, bits, place, runs, frame, widths (of every
// drawing, the settings' own first), colours (a word for each drawing) and board (the board's
// word) as the core colours them, and backing (the board's, for the marks over it) }.
let shown = null;
const canvases = {}; // bitmap, design: OffscreenCanvas
let view = null; // { k, cx, cy, dpr }
let original = false; // the bitmap's preview shows the original image
let rasterWanted = null; // { id, resolve } while the page draws an SVG
let drawing = false; // a draw for the newest view is on its way
let refused = null; // why the last file could not be opened
const spare = []; // blocks of designs the page let go, for the next design to write over

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));
const post = (type, fields, transfer = []) => postMessage(message(type, fields), transfer);

class Superseded extends Error {}

onmessage = (e) => dispatch(e.data, {
  canvases(m) {
    canvases.bitmap = m.bitmap;
    canvases.design = m.design;
  },
  view(m) {
    view = m.view;
    original = m.original;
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
  },
  // Written over by the next design, or dropped by it: the collector of this thread, which
  // writes the next design, frees what it does not use.
  recycle(m) {
    for (const b of m.blocks) spare.push(b);
  },
  raster(m) {
    if (rasterWanted && rasterWanted.id === m.id) rasterWanted.resolve(m.bitmap);
  },
  run(m) {
    // A run without a file of its own is for the file a run still waiting brought.
    wanted = m.file || !wanted ? m : { ...m, file: wanted.file };
    if (!running) loop();
  },
});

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
        post('failed', { id: job.id, words, core: (err && err.core) || null });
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
  post('progress', { id, stage });
  await pause();
  if (wanted) throw new Superseded();
}

// ---- reading the file ------------------------------------------------------------------

// The file as the page keeps it, or a Refusal saying what is wrong with it. Nothing of the
// file before stays meanwhile.
async function openFile(job) {
  const { name, blob, svg } = job.file;
  release();
  spare.length = 0; // not held while another image is decoded
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (wanted && wanted.file) throw new Superseded();
  if (bytes.length === 0) {
    throw new Refusal(`${name} is empty (0 bytes): there is nothing in it to convert. Save ` +
      'the image again from the program that made it, or open another file.');
  }
  const kind = svg ? 'SVG' : kindOf(bytes);
  const layout = kind === 'BMP' ? session.inspect(bytes) : null;
  const facts = headerFacts(kind, bytes);
  const next = { name, kind, bytes, layout, image: null, dpi: facts.dpi, svg: svg || null };
  if (svg) return next; // drawn by the page at the size each run asks for
  const mono = monoLayout(layout);
  if (mono && job.options.takeMono) return next; // taken as it is: no need to draw it
  if (!kind) {
    throw new Refusal(`${name} is not an image this page can read. Open a PNG, JPEG, GIF, ` +
      'WebP, SVG or BMP file.');
  }
  // Refused from its header, before the browser spends seconds decoding it.
  if (facts.width * facts.height > MOST_DECODED) {
    throw new Refusal(`${name} is ${number(facts.width)} × ${number(facts.height)} pixels; the ` +
      `page can hold ${number(MOST_DECODED)}. Scale it down in an image editor first.`);
  }
  post('progress', { id: job.id, stage: `Decoding the ${kind}` });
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
    // A 1-bit bitmap the browser cannot draw may still be one the core reads as it is,
    // which the designer chose not to have.
    throw new Refusal(`${name}${mono ? ' (read as an image: "Take a 1-bit BMP as it is" is ' +
      'unticked)' : ''}: this ${kind} is damaged or cut short, or too large for the browser ` +
      `to decode. ${mono ? 'Tick "Take a 1-bit BMP as it is" to have the converter read it ' +
      'as it is, or save' : 'Save'} it again from the program that made it, or open another file.`);
  }
  next.image = await readPixels(decoded, job.id, name);
  if (facts.dpi) next.image.setDpi(facts.dpi[0], facts.dpi[1]);
  return next;
}

// What the file before kept in the core goes; nothing of it stays meanwhile.
function release() {
  if (source && source.image) source.image.free();
  if (memo.rasters) for (const r of memo.rasters.values()) r.free();
  retire();
  source = null;
  memo = {};
}

// Drawings of an SVG no longer kept, freed once no run uses them.
const retired = [];
function retire() {
  while (retired.length) retired.pop().free();
}

// The decoded image as the core keeps it (its luminance and alpha), read a strip of rows
// at a time so that its RGBA copy never exists whole.
async function readPixels(bitmap, id, name) {
  const { width, height } = bitmap;
  try {
    if (width * height > MOST_DECODED) {
      throw new Refusal(`${name} is ${number(width)} × ${number(height)} pixels; the ` +
        `page can hold ${number(MOST_DECODED)}. Scale it down in an image editor first.`);
    }
    post('progress', { id, stage: 'Reading the pixels' });
    const made = session.picture(width, height);
    if (!made.picture) {
      throw new Refusal(made.outcome === 'nomemory' ? `${name}: the page ran out of memory ` +
        'reading its pixels. Close other tabs, or scale it down in an image editor first.'
        : `${name} is ${number(width)} × ${number(height)} pixels, more than the page can hold. ` +
          'Scale it down in an image editor first.');
    }
    const rows = Math.max(1, Math.min(height, STRIP));
    const g = new OffscreenCanvas(width, rows).getContext('2d', { willReadFrequently: true });
    for (let y = 0; y < height; y += rows) {
      const n = Math.min(rows, height - y);
      g.clearRect(0, 0, width, rows);
      g.drawImage(bitmap, 0, y, width, n, 0, 0, width, n);
      made.picture.rows(y, g.getImageData(0, 0, width, n).data);
    }
    return made.picture;
  } finally {
    bitmap.close();
  }
}

// ---- a run -----------------------------------------------------------------------------

// The colour of palette entry i as the core lays out the table (BGR and a spare byte a
// colour), or null where the table as the core reads it has none.
function paletteColour(bytes, layout, i) {
  const at = layout.rowstart - layout.tablebytes + 4 * i;
  if (4 * i + 4 > layout.tablebytes || at + 3 > bytes.length) return null;
  return [bytes[at + 2], bytes[at + 1], bytes[at]];
}

// How the file is taken, for the page to say.
function takenInfo(o) {
  const { layout, image, bytes } = source;
  const asIs = monoLayout(layout) && (o.takeMono || (!image && !source.svg));
  return {
    name: source.name, kind: source.kind,
    // A PNG's bits a channel: past 8, browsers and the command line may round them down
    // to 8 otherwise.
    depth: source.kind === 'PNG' && bytes.length > 24 ? bytes[24] : 0,
    header: layout ? { infosize: layout.infosize, bitcount: layout.bitcount } : null,
    asIs,
    mono: asIs ? { ink: paletteColour(bytes, layout, 1), paper: paletteColour(bytes, layout, 0) } : null,
    otsu: image ? autoLevel(image, o.transparent, memo) : null,
    width: image ? image.width : layout ? layout.pixels : 0,
    height: image ? image.height : layout ? layout.rows : 0,
    dpi: source.dpi, svg: source.svg,
    lightOnTransparent: image ? image.light(o.level ?? autoLevel(image, o.transparent, memo)) : false,
  };
}

async function run(job) {
  const { id } = job;
  shown = null;
  draw();
  retire();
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
  const o = job.options;
  post('opened', { id, info: takenInfo(o) });
  const started = performance.now();
  const making = steps(o, source, session, memo);
  let made;
  let answer;
  for (;;) {
    const s = making.next(answer);
    answer = undefined;
    if (s.done) {
      made = s.value;
      break;
    }
    if (s.value.raster) answer = await raster(id, ...s.value.raster);
    else await step(id, s.value);
  }
  const prepareSeconds = (performance.now() - started) / 1000;
  // Lines or pieces: each run once per drawing.
  const { form, name, more, shapes } = made.design;
  // Both geometries' counts: of shapes from the core's shapes where the preview draws them,
  // else counted once the design is offered, so that the download never waits for them.
  const traced = shapes ? session.traceShapes(made.bmp) : null;
  const drawings = 1 + more.length;
  const shapeCount = (t) => session.items(t, form, drawings, true);
  const counts = {
    strokes: session.items({ runs: made.runs.length / 3 }, form, drawings),
    shapes: traced ? shapeCount({ shapes: traced.shapes.length, rings: traced.shapes.reduce((n, w) => n + w[0], 0) }) : null,
  };
  const items = shapes ? counts.shapes : counts.strokes;
  const what = form === 'part' ? 'pieces' : 'items';

  await step(id, `Converting ${number(items)} ${what}`);
  let last = 0;
  const t0 = performance.now();
  const r = session.convert(made.bmp, made.settings, {
    form, name, more: more.map(({ level, width }) => ({ level, width })), shapes,
    most: MOST_DESIGN,
    spare,
    onprogress(bytes) {
      const now = Date.now();
      if (now - last > 100) {
        last = now;
        post('progress', { id, stage: `Converting: ${(bytes / 1048576).toFixed(1)} MB written` });
      }
    },
  });
  const convertSeconds = (performance.now() - t0) / 1000;
  const file = made.asIs ? `${source.name} (a 1-bit BMP taken as it is)`
    : `${source.name}, made into a 1-bit bitmap`;
  if (r.full) {
    throw new Refusal(`${file}: its design of ${number(items)} ${what} would be over ` +
      `${number(MOST_DESIGN / 2 ** 20)} MB, more than the page can hold. Choose a smaller ` +
      'width, a larger scale or a threshold that draws fewer pixels.');
  }
  if (r.status !== 0) throw coreRefusal(r, file);
  const bits = { bytes: made.bmp, ...session.inspect(made.bmp) };
  const place = session.placement(made.settings);
  const widths = [place.width, ...more.map((d) => d.width)];
  const scheme = session.levelColours([session.setting(made.settings[1]), ...more.map((d) => d.level)]);
  const scale = made.settings[0];
  // The drawing's extent as the core finds it: on its own when no pitch places it.
  const extent = session.extent(made.settings, place.width);
  shown = { width: made.width, height: made.height, bits, place, runs: made.runs, frame: made.frame, widths,
    colours: scheme.colours.map(word), board: word(scheme.board),
    backing: `rgba(${scheme.board.join(', ')}, 0.8)`, extent, shapes: traced ? traced.shapes : null,
    at: { x: session.shapeAt(place.x, scale, 0), y: session.shapeAt(place.y, scale, 0) } };
  // The page gets a copy of the bitmap: the preview goes on drawing from this one. The
  // design goes as the blocks the core wrote, handed over (not copied), never one buffer.
  const offered = made.bmp.slice();
  const design = r.blocks;
  post('converted', {
    id,
    offer: {
      settings: made.settings, values: made.settings.map((t) => session.setting(t)),
      bmp: offered.buffer, design, bytes: r.size, items, place,
      width: made.width, height: made.height, level: made.level, asIs: made.asIs, what: made.design,
      copper: [session.setting(made.settings[1]), ...more.map((d) => d.level)]
        .map((level) => session.copper(level, form, more.length, shapes)),
      notes: made.notes, seconds: { prepare: prepareSeconds, convert: convertSeconds },
    },
  }, [offered.buffer, ...design.map((b) => b.buffer)]);
  if (counts.shapes === null) counts.shapes = shapeCount(session.countShapes(made.bmp));
  drawBitmap();
  post('drawn', { id, which: 'bitmap' });
  const t1 = performance.now();
  // The widest drawing's extent: every drawing has the same runs.
  const box = session.extent(made.settings, Math.max(...widths.map(Math.abs)));
  drawDesign();
  post('preview', { id, items, counts, box, seconds: (performance.now() - t1) / 1000 });
}

// The run's SVG drawn by the page at w x h, read as the pipeline takes an image; the last
// few sizes are kept while the file stays.
async function raster(id, w, h) {
  memo.rasters = memo.rasters || new Map();
  const key = `${w}x${h}`;
  if (memo.rasters.has(key)) return memo.rasters.get(key);
  post('progress', { id, stage: `Drawing the SVG at ${number(w)} × ${number(h)} pixels` });
  const bitmap = await new Promise((resolve) => {
    rasterWanted = { id, resolve };
    post('rasterize', { id, width: w, height: h });
  });
  rasterWanted = null;
  if (wanted) {
    if (bitmap) bitmap.close();
    throw new Superseded();
  }
  if (!bitmap) {
    throw new Refusal(`${source.name}: the browser could not draw this SVG at ${number(w)} × ` +
      `${number(h)} pixels. Choose a smaller width or a larger scale.`);
  }
  const image = await readPixels(bitmap, id, source.name);
  // A few sizes kept, up to 50 million pixels in all besides this one.
  const pixels = () => [...memo.rasters.values()].reduce((n, r) => n + r.width * r.height, 0);
  while (memo.rasters.size && (memo.rasters.size >= 3 || pixels() > 50e6)) {
    const oldest = memo.rasters.keys().next().value;
    retired.push(memo.rasters.get(oldest)); // the run may still be using it
    memo.rasters.delete(oldest);
  }
  memo.rasters.set(key, image);
  return image;
}

// ---- previews ------------------------------------------------------------------------------

const PAPER = [255, 255, 255];
const INK = [29, 35, 43];
const OUTSIDE = 0xfff3f0ee;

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
  const px = new Uint32Array(img.data.buffer);
  if (original && shown.frame) {
    renderOriginal(shown.frame, shown.width, shown.height, v, px, c.width, c.height, OUTSIDE);
  } else {
    renderBitmap(shown.bits, v, px, c.width, c.height, SHADES, OUTSIDE);
  }
  g.putImageData(img, 0, 0);
  const map = boardMap(v, c);
  if (map) marks(g, c, map, v.dpr, '#1f6feb', 'rgba(29,35,43,0.9)', 'rgba(255,255,255,0.85)');
}

// Board mils to canvas pixels, in step with the bitmap's view: pixel column i is drawn
// from X = x + i * pitch, rows from the bottom one up, as the core places them. Without a
// usable pitch the design is fitted on its own.
function boardMap(v, c) {
  const { x, y, pitch } = shown.place;
  if (pitch > 0) {
    const k = v.k / pitch;
    return {
      k, ax: (0.5 - v.cx - x / pitch) * v.k + c.width / 2,
      ay: (shown.height - 0.5 + y / pitch - v.cy) * v.k + c.height / 2,
    };
  }
  const box = shown.extent;
  if (!box) return null;
  const [x0, y0, x1, y1] = box;
  const k = Math.min(c.width / Math.max(1, x1 - x0), c.height / Math.max(1, y1 - y0)) * 0.9;
  return { k, ax: c.width / 2 - ((x0 + x1) / 2) * k, ay: c.height / 2 + ((y0 + y1) / 2) * k };
}

function drawDesign() {
  const c = canvases.design;
  if (!c || !c.width || !c.height) return;
  const g = c.getContext('2d');
  const v = effective();
  if (!v) {
    g.clearRect(0, 0, c.width, c.height);
    return;
  }
  const map = boardMap(v, c);
  const img = new ImageData(c.width, c.height);
  const px = new Uint32Array(img.data.buffer);
  if (map) {
    const cover = new Uint16Array(c.width * c.height);
    if (shown.shapes) {
      renderShapes(shown.shapes, shown.at, shown.place.pitch, shown.widths, map, cover, c.width, c.height);
    } else {
      renderDrawings(shown.runs, shown.place, shown.widths, map, cover, c.width, c.height);
    }
    const words = Uint32Array.from([shown.board, ...shown.colours]);
    for (let i = 0; i < cover.length; i++) px[i] = words[cover[i]];
  } else {
    px.fill(shown.board);
  }
  g.putImageData(img, 0, 0);
  if (map) marks(g, c, map, v.dpr, '#ffffff', 'rgba(255,255,255,0.9)', shown.backing);
}
