// The page's pipeline: a job (the designer's options) and a source (the file as the worker
// keeps it) in; the 1-bit bitmap to offer, the settings to convert it with and notes on
// what was done out. Pure: no DOM, no worker, nothing kept but what the caller hands in
// as `memo`; every rule of the format comes from the core session `core`.
import { encodeMono } from './bmp.js';
import { extentOf } from './draw.js';
import { drawingOf, isCopper } from './levels.js';
import { bbox, binarize, despeckle, place, placeMap, resample, thresholdBmp } from './prepare.js';

// Pixels the page makes into one bitmap at most: three bytes each while it is prepared.
export const MOST_PIXELS = 100e6;

export const number = (v) => Math.round(v).toLocaleString('en-US');

// A failure in the designer's words; `core` is the core's own status, message and outcome
// where the core refused.
export class Refusal extends Error {
  constructor(words, core = null) {
    super(words);
    this.core = core;
  }
}

// What the core's refusal of a bitmap means, by the outcome it names.
const WHY = {
  readerror: 'this BMP is damaged or cut short: its rows end before its header says they ' +
    'do. Save it again from the program that made it.',
  shortrows: 'its rows are shorter than its width needs, so this BMP is damaged. Save it ' +
    'again from the program that made it.',
  notwindows: 'this BMP has a header the converter does not read. Untick "Take a 1-bit BMP ' +
    'as it is" to make a new 1-bit bitmap from it.',
  notmono: 'this BMP is not 1 bit per pixel. Untick "Take a 1-bit BMP as it is" to make a ' +
    'new 1-bit bitmap from it.',
  nomemory: 'the converter ran out of memory. Choose a smaller width or a larger scale.',
  writeerror: 'the converter could not write the design.',
  narrowlevel: 'a level added is narrower than the scale, which filled shapes cannot be. Give ' +
    'every level added a width of at least the scale, or choose strokes.',
};

export function coreRefusal(r, file) {
  return new Refusal(`${file}: ${WHY[r.outcome] || 'the converter could not convert it.'}`,
    { status: r.status, message: r.message, outcome: r.outcome });
}

// Whether the core reads the file as a 1-bit bitmap of its own kind (perhaps a broken one),
// which the page can take as it is: from its layout, the core's inspect().
export function monoLayout(layout) {
  return !!layout && layout.outcome !== 'notwindows' && layout.outcome !== 'notmono';
}

function refuseSize(width, height, what) {
  if (width * height <= MOST_PIXELS) return;
  throw new Refusal(`${what} needs ${number(width)} × ${number(height)} pixels; the page ` +
    `can hold ${number(MOST_PIXELS)}. Choose a smaller width or a larger scale.`);
}

// The set pixels (one byte each, top row first) of a bitmap as the core reads them, from
// the core's runs of it.
export function pixelsOf(core, bytes, file) {
  const layout = core.inspect(bytes);
  const t = core.trace(bytes);
  if (t.status !== 0) throw coreRefusal(t, file);
  const width = layout.pixels;
  const height = layout.rows;
  refuseSize(width, height, `${file}, made into a new bitmap,`);
  const set = new Uint8Array(width * height);
  const { runs } = t;
  for (let i = 0; i < runs.length; i += 3) {
    const at = (height - 1 - runs[i]) * width + runs[i + 1];
    set.fill(1, at, at + runs[i + 2]);
  }
  return { width, height, set };
}

// Whether the job changes the pixels of a bitmap taken as it is.
const prepares = (o) => o.trim || o.rotate || o.mirror || o.specks > 1 || o.invert;

export const MILS_PER_MM = 1 / 0.0254;

// How the job sizes the image: 'pixels' (one image pixel a bitmap pixel), 'file' (the
// physical size the file states) or 'width' (the drawn artwork `mils` wide).
export function sizing(o) {
  if (o.unit === 'file') return { mode: 'file', mils: 0 };
  const mils = o.target > 0 ? (o.unit === 'mm' ? o.target * MILS_PER_MM : o.target) : 0;
  return mils > 0 ? { mode: 'width', mils } : { mode: 'pixels', mils: 0 };
}

// The anchors the page offers: where the offsets put the drawing. 'corner' is the command
// line's own (the centre of the bitmap's bottom-left pixel); the others are measured on
// the drawn artwork's extent on the board, strokes and round ends included: its centre, or
// a corner's outer edge.
export const ANCHORS = {
  corner: null,
  centre: [0.5, 0.5],
  'bottom-left': [0, 0],
  'bottom-right': [1, 0],
  'top-left': [0, 1],
  'top-right': [1, 1],
};

// The job's options: { settings: [scale, level, x, y] as typed, level (null: the image's
// Otsu level), invert, transparent, dither, target, unit ('mil', 'mm' or 'file'), takeMono,
// rotate, mirror, trim, specks, anchor, checkCorners, design (as designOf() takes it) }.
// The source: { name, kind, bytes,
// layout (the core's inspect of a BMP, else null), image ({ width, height, lum, alpha,
// otsu }, or null when not decoded), dpi ([across, down] as the file states, or null), svg
// ({ mils: [w, h] }, the size an SVG states, or null) }.
//
// A generator: it yields the name of each long step before taking it, so that the worker
// can say so and give way to newer settings, and { raster: [w, h] } when it needs an SVG
// drawn at that size, which the worker sends back in as { width, height, lum, alpha, otsu }.
// Returns { bmp, settings, notes, width, height, asIs, level, runs, frame, design }: the
// bitmap's bytes, the settings to convert it with (as the command shows them), notes ({ specks,
// pinholes } after a clean-up, `corners`: places where set pixels touch only at a corner,
// `drawn`: the drawing's width in pixels when one was asked for, `empty` when there is
// nothing to anchor), its size in pixels, whether the file is taken as it is, the
// threshold used, the core's runs of the bitmap, and how its pixels map back to the image
// they came from ({ image, rect, map } for "Show the original", null when taken as it is),
// and the design as designOf() gives it.
export function* steps(job, source, core, memo = {}) {
  const o = job;
  const asIs = monoLayout(source.layout) && (o.takeMono || (!source.image && !source.svg));
  const scale = core.setting(o.settings[0]);
  const design = designOf(o.design, core, scale);
  const notes = {};
  let threshold = null;
  let bmp = null;
  let p = null; // { width, height, set } still to trim, place and write
  let frame = null;
  yield 'Making the 1-bit bitmap';
  if (asIs) {
    if (prepares(o)) {
      p = pixelsOf(core, source.bytes, source.name);
      if (o.invert) for (let i = 0; i < p.set.length; i++) p.set[i] ^= 1;
    } else {
      bmp = source.bytes.slice();
    }
  } else {
    const base = source.svg ? yield { raster: svgPixels(source, scale) } : source.image;
    threshold = o.level ?? base.otsu ?? 127;
    const how = { level: threshold, invert: o.invert, transparent: o.transparent, dither: o.dither };
    const img = yield* framed(o, source, base, scale, how, memo, notes);
    frame = { image: img.image, rect: null, map: null };
    if (img.set) {
      p = { width: img.image.width, height: img.image.height, set: img.set };
    } else if (!o.trim && !o.rotate && !o.mirror && !(o.specks > 1) && o.dither === 'none') {
      // A plain threshold, in one pass from the luminance kept.
      const { image } = img;
      bmp = thresholdBmp(image.lum, image.alpha, image.width, null, how, scale);
    } else {
      p = { width: img.image.width, height: img.image.height,
        set: binarize(img.image.lum, img.image.alpha, img.image.width, null, how) };
      if (o.specks > 1) {
        yield 'Removing specks and filling pinholes';
        Object.assign(notes, despeckle(p.set, p.width, p.height, o.specks));
      }
    }
  }
  if (p) {
    if (asIs && o.specks > 1) {
      yield 'Removing specks and filling pinholes';
      Object.assign(notes, despeckle(p.set, p.width, p.height, o.specks));
    }
    const box = o.trim ? bbox(p.set, p.width, p.height) : null;
    const rect = box || { x: 0, y: 0, w: p.width, h: p.height };
    if (frame) Object.assign(frame, { rect, map: placeMap(rect, o.rotate, o.mirror) });
    p = place(p.set, p.width, p.height, box, o.rotate, o.mirror);
    yield 'Writing the 1-bit bitmap';
    bmp = encodeMono(p.set, p.width, p.height, scale);
  } else if (frame) {
    const rect = { x: 0, y: 0, w: frame.image.width, h: frame.image.height };
    Object.assign(frame, { rect, map: placeMap(rect, 0, false) });
  }
  const layout = core.inspect(bmp);
  yield 'Tracing the runs';
  const t = core.trace(bmp);
  if (t.status !== 0) {
    throw coreRefusal(t, asIs ? `${source.name} (a 1-bit BMP taken as it is)` : source.name);
  }
  // Counted where the page warns of them: on copper (levels 1 and 2 by PADS's default
  // numbering) in any drawing, or when asked.
  const levels = [core.setting(o.settings[1]), ...design.more.map((d) => d.level)];
  notes.corners = o.checkCorners || levels.some(isCopper) ? cornerContacts(t.runs) : 0;
  Object.assign(notes, shares(t.runs, layout.pixels, layout.rows));
  const settings = anchored(o, core, t.runs, notes);
  return {
    bmp, settings, notes, width: layout.pixels, height: layout.rows, asIs, level: threshold,
    runs: t.runs, frame: asIs ? null : frame, design,
  };
}

// The job's design ({ form: 'lines' or 'part', name: as typed, rows: the levels added as
// the page keeps them }, or none: loose lines on the settings' level) as the core takes
// it: { form, name (the part's, as the core makes it; '' for lines), more: the drawings
// after the settings' own, as drawingOf() gives them }, or a Refusal naming the row that
// is wrong. `scale` is the scale as the core reads it.
export function designOf(d, core, scale) {
  if (!d) return { form: 'lines', name: '', more: [], shapes: false };
  const more = d.rows.map((row, i) => {
    const drawing = drawingOf(row, scale);
    if (drawing.problem) {
      throw new Refusal(`Level added ${i + 1}: ${drawing.problem}. Correct it, or remove that level.`);
    }
    return drawing;
  });
  return { form: d.form, name: d.form === 'part' ? core.partname(d.name) : '', more, shapes: !!d.shapes };
}

export function prepare(job, source, core, memo = {}, rasterize = null) {
  const run = steps(job, source, core, memo);
  let answer;
  for (;;) {
    const step = run.next(answer);
    if (step.done) return step.value;
    answer = step.value && step.value.raster ? rasterize(...step.value.raster) : undefined;
  }
}

// The pixels an SVG is drawn at, as it states its size: its mils at the scale (its CSS
// pixels without a usable scale).
function svgPixels(source, scale) {
  const [w, h] = source.svg.mils;
  const k = scale > 0 ? 1 / scale : 96 / 1000;
  const size = [Math.max(1, Math.round(w * k)), Math.max(1, Math.round(h * k))];
  refuseSize(...size, `${source.name}, drawn at its size of ${number(w)} × ${number(h)} mils,`);
  return size;
}

// The image at the size the job asks for: { image, set }, `set` its pixels made already
// (binarized, and cleaned up) where measuring the drawing's width needed them. `base` is
// the image at its own pixels (an SVG: drawn at the size it states).
function* framed(o, source, base, scale, how, memo, notes) {
  const { mode, mils } = sizing(o);
  function* at(w, h) {
    if (!source.svg) return resampledAt(base, w, h, memo, source.name);
    if (w === base.width && h === base.height) return base;
    refuseSize(w, h, `${source.name}, drawn ${number(w)} pixels across,`);
    return yield { raster: [w, h] };
  }
  if (mode === 'file' && !source.svg) {
    if (!source.dpi) {
      throw new Refusal(`${source.name} states no physical size (no pixels per inch in its ` +
        'header): choose a width in mils or mm instead of "as the file says".');
    }
    if (!(scale > 0)) return { image: base, set: null };
    const w = Math.max(1, Math.round((base.width * 1000) / source.dpi[0] / scale));
    const h = Math.max(1, Math.round((base.height * 1000) / source.dpi[1] / scale));
    return { image: yield* at(w, h), set: null };
  }
  if (mode !== 'width' || !(scale > 0)) return { image: base, set: null };
  // The drawn artwork's width, across once it is turned, after clean-up: found on the
  // image at a size, and the size corrected until it comes out as asked (an image scaled
  // by f draws about f times as wide; clean-up and the threshold's edges move it a little).
  const turned = o.rotate === 90 || o.rotate === 270;
  const want = Math.max(1, Math.round(mils / scale));
  const across = (set, w, h) => {
    const box = bbox(set, w, h);
    return box ? (turned ? box.h : box.w) : 0;
  };
  const first = across(binarize(base.lum, base.alpha, base.width, null, how), base.width, base.height);
  if (!first) return { image: base, set: null }; // nothing drawn: nothing to measure
  // Sizes are whole pixels: the frame's width is stepped in proportion to what the drawing
  // still lacks, then halved between the widest too narrow and the narrowest too wide.
  let w = Math.max(1, Math.round((base.width * want) / first));
  let best = null;
  let lo = 0; // a frame width that draws too narrow
  let hi = Infinity; // and one that draws too wide
  const tried = new Set();
  for (let i = 0; i < 12 && !tried.has(w); i++) {
    tried.add(w);
    const h = Math.max(1, Math.round((base.height * w) / base.width));
    yield 'Sizing the drawing';
    const image = yield* at(w, h);
    const set = binarize(image.lum, image.alpha, image.width, null, how);
    const cleaned = o.specks > 1 ? despeckle(set, w, h, o.specks) : null;
    const got = across(set, w, h);
    if (!best || Math.abs(got - want) < Math.abs(best.got - want)) best = { image, set, got, cleaned };
    if (got === want || !got) break;
    if (got < want) lo = Math.max(lo, w);
    else hi = Math.min(hi, w);
    if (hi - lo <= 1) break;
    const guess = Math.round((w * want) / got);
    w = hi < Infinity && lo > 0 ? Math.round((lo + hi) / 2) : Math.max(lo + 1, Math.min(hi - 1, guess));
  }
  notes.drawn = best.got;
  if (best.cleaned) Object.assign(notes, best.cleaned);
  return { image: best.image, set: best.set };
}

// The image resampled to w x h, kept in `memo` while the size stays.
function resampledAt(src, w, h, memo, name) {
  if (w === src.width && h === src.height) return src;
  refuseSize(w, h, `${name} at ${number(w)} pixels across`);
  const key = `${w}x${h}`;
  if (!memo.resampled || memo.resampled.key !== key) {
    memo.resampled = null;
    const r = resample(src.lum, src.alpha, src.width, { x: 0, y: 0, w: src.width, h: src.height }, w, h);
    memo.resampled = { key, image: { width: w, height: h, ...r } };
  }
  return memo.resampled.image;
}

// Where set pixels meet only at a corner (diagonal neighbours, neither of the other two
// set), from the runs of the bitmap: on copper the two lines do not touch.
export function cornerContacts(runs) {
  // The core hands each row's runs over together, left to right, rows in turn (bottom row
  // first, or top row first): each row is compared with the one handed over before it.
  let n = 0;
  let prev = -1; // where the runs of the row before start; they end where this row's do
  for (let i = 0; i < runs.length;) {
    const row = runs[i];
    let end = i;
    while (end < runs.length && runs[end] === row) end += 3;
    if (prev >= 0 && Math.abs(runs[prev] - row) === 1) n += touching(runs, prev, i, i, end);
    prev = i;
    i = end;
  }
  return n;
}

// Diagonal-only contacts between two neighbouring rows' runs, [a0, a1) and [b0, b1), each
// left to right: a run ending at column e in one and one starting at e + 1 in the other.
function touching(runs, a0, a1, b0, b1) {
  return past(runs, a0, a1, b0, b1) + past(runs, b0, b1, a0, a1);
}

// Runs of [p0, p1) whose next column is where a run of [q0, q1) starts.
function past(runs, p0, p1, q0, q1) {
  let n = 0;
  let j = q0;
  for (let i = p0; i < p1; i += 3) {
    const after = runs[i + 1] + runs[i + 2];
    while (j < q1 && runs[j + 1] < after) j += 3;
    if (j < q1 && runs[j + 1] === after) n++;
  }
  return n;
}

// The shares of the bitmap's edge pixels and of all its pixels that are set: a background
// runs all round the edge and covers most of the image; artwork seldom does both, though
// a frame drawn round it covers the edge.
export function shares(runs, width, height) {
  if (!width || !height) return { edge: 0, fill: 0 };
  let edge = 0;
  let all = 0;
  for (let i = 0; i < runs.length; i += 3) {
    const row = runs[i];
    const column = runs[i + 1];
    const length = runs[i + 2];
    all += length;
    if (row === 0 || row === height - 1) {
      edge += length;
      continue;
    }
    if (column === 0) edge++;
    if (column + length === width && (column > 0 || width > 1)) edge++;
  }
  const ring = height === 1 ? width : width === 1 ? height : 2 * width + 2 * height - 4;
  return { edge: edge / ring, fill: all / (width * height) };
}

// The settings with the offsets moved so that the anchor asked for lands on them.
function anchored(o, core, runs, notes) {
  const settings = [...o.settings];
  const where = ANCHORS[o.anchor];
  if (!where) return settings;
  const box = extentOf(runs, core.placement([o.settings[0], o.settings[1], '0', '0']));
  if (!box) {
    notes.empty = true; // nothing drawn: the offsets stay as typed
    return settings;
  }
  const at = [core.setting(o.settings[2]), core.setting(o.settings[3])];
  const moved = [0, 1].map((i) => Math.round(at[i] - (box[i] + where[i] * (box[i + 2] - box[i]))));
  // The core says what the offsets can hold.
  if (moved.some((v) => core.setting(String(v)) !== v)) {
    throw new Refusal(`Put at ${at[0]}, ${at[1]} mils, the drawing's bottom-left pixel would ` +
      `be at ${moved[0]}, ${moved[1]} mils, beyond what the offsets can hold. Move the ` +
      'drawing nearer the origin, or anchor its bottom-left pixel.');
  }
  settings[2] = String(moved[0]);
  settings[3] = String(moved[1]);
  return settings;
}
