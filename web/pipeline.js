// The page's pipeline: a job (the designer's options) and a source (the file as the worker
// keeps it) in; the 1-bit bitmap to offer, the settings to convert it with and notes on
// what was done out. Pure: no DOM, no worker, nothing kept but what the caller hands in
// as `memo`; every rule of the format comes from the core session `core`.
import { encodeMono } from './bmp.js';
import { bbox, binarize, despeckle, place, resample, thresholdBmp } from './prepare.js';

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

// The job's options: { settings: [scale, level, x, y] as typed, level (null: the source's
// Otsu level), invert, transparent, dither, target, unit, takeMono, rotate, mirror, trim,
// specks, anchor }. The source: { name, kind, bytes, layout (the core's inspect of a BMP,
// else null), image ({ width, height, lum, alpha, otsu }, or null when not decoded) }.
// Returns { bmp, settings, notes, width, height, asIs, level }: the bitmap's bytes, the
// settings to convert it with (as the command shows them), notes on what was done
// ({ specks, pinholes } after a clean-up), its size in pixels, whether the file is taken
// as it is, and the threshold used.
// A generator: it yields the name of each long step before taking it, so that the worker
// can say so and give way to newer settings; prepare() runs it through.
export function* steps(job, source, core, memo = {}) {
  const o = job;
  const image = source.image;
  const asIs = monoLayout(source.layout) && (o.takeMono || !image);
  const level = o.level ?? (image ? image.otsu : null) ?? 127;
  const scale = core.setting(o.settings[0]);
  const notes = {};
  let bmp;
  yield 'Making the 1-bit bitmap';
  if (asIs && !prepares(o)) {
    bmp = source.bytes.slice();
  } else if (!asIs && !o.trim && !o.rotate && !o.mirror && !(o.specks > 1) && o.dither === 'none') {
    // A plain threshold, in one pass from the luminance kept.
    const img = sized(o, source, scale, { x: 0, y: 0, w: image.width, h: image.height }, memo);
    bmp = thresholdBmp(img.lum, img.alpha, img.stride, img.rect, { ...o, level }, scale);
  } else {
    let p = asIs ? pixelsOf(core, source.bytes, source.name) : pixels(o, source, scale, level, memo);
    if (asIs && o.invert) for (let i = 0; i < p.set.length; i++) p.set[i] ^= 1;
    if (o.specks > 1) {
      yield 'Removing specks and filling pinholes';
      Object.assign(notes, despeckle(p.set, p.width, p.height, o.specks));
    }
    const box = o.trim ? bbox(p.set, p.width, p.height) : null;
    p = place(p.set, p.width, p.height, box, o.rotate, o.mirror);
    yield 'Writing the 1-bit bitmap';
    bmp = encodeMono(p.set, p.width, p.height, scale);
  }
  const layout = core.inspect(bmp);
  const width = layout.pixels;
  const height = layout.rows;
  const settings = anchored(o, core, scale, width, height);
  return { bmp, settings, notes, width, height, asIs, level };
}

export function prepare(job, source, core, memo = {}) {
  const run = steps(job, source, core, memo);
  for (;;) {
    const step = run.next();
    if (step.done) return step.value;
  }
}

// Where the drawing goes: its bottom-left pixel at the offsets, or its centre there.
function anchored(o, core, scale, width, height) {
  const settings = [...o.settings];
  if (o.anchor !== 'centre') return settings;
  const at = [core.setting(o.settings[2]), core.setting(o.settings[3])];
  const moved = [at[0] - Math.round(((width - 1) * scale) / 2),
    at[1] - Math.round(((height - 1) * scale) / 2)];
  // The core says what the offsets can hold.
  if (moved.some((v) => core.setting(String(v)) !== v)) {
    throw new Refusal(`Centred on ${at[0]}, ${at[1]} mils, the drawing's corner would be at ` +
      `${moved[0]}, ${moved[1]} mils, beyond what the offsets can hold ` +
      `(${number(core.setting('-32768'))} to ${number(core.setting('32767'))} mils). Move ` +
      'the centre nearer the origin, or anchor the corner.');
  }
  settings[2] = String(moved[0]);
  settings[3] = String(moved[1]);
  return settings;
}

// The image at the size the settings ask for, as luminance and alpha with the rectangle
// to take from them: the decoded image itself, or its resampled copy, kept in `memo` while
// the size stays.
function sized(o, source, scale, rect, memo) {
  const src = source.image;
  let width = rect.w;
  let height = rect.h;
  const mils = o.target > 0 ? (o.unit === 'mm' ? o.target / 0.0254 : o.target) : 0;
  if (mils > 0 && scale > 0) {
    // The width asked for is the drawing's, once it is turned.
    const turned = o.rotate === 90 || o.rotate === 270;
    const across = Math.max(1, Math.round(mils / scale));
    const along = Math.max(1, Math.round(((turned ? rect.w : rect.h) * across) / (turned ? rect.h : rect.w)));
    refuseSize(across, along, `${source.name}: a width of ${o.target} ${o.unit === 'mm' ? 'mm' : 'mils'} at ${scale} mils a pixel`);
    [width, height] = turned ? [along, across] : [across, along];
  }
  if (width === rect.w && height === rect.h) {
    return { lum: src.lum, alpha: src.alpha, stride: src.width, rect };
  }
  const key = [rect.x, rect.y, rect.w, rect.h, width, height].join();
  if (!memo.resampled || memo.resampled.key !== key) {
    memo.resampled = null;
    memo.resampled = { key, ...resample(src.lum, src.alpha, src.width, rect, width, height) };
  }
  const r = memo.resampled;
  return { lum: r.lum, alpha: r.alpha, stride: width, rect: { x: 0, y: 0, w: width, h: height } };
}

// The 1-bit pixels for the job's settings, top row first, before turning.
function pixels(o, source, scale, level, memo) {
  const src = source.image;
  const how = { level, invert: o.invert, transparent: o.transparent, dither: o.dither };
  let rect = { x: 0, y: 0, w: src.width, h: src.height };
  let whole = null;
  if (o.trim) {
    whole = binarize(src.lum, src.alpha, src.width, null, how);
    const box = bbox(whole, src.width, src.height);
    if (box) rect = box;
  }
  const img = sized(o, source, scale, rect, memo);
  // Not resampled, the pixels are the ones just found: the margins go when it is turned.
  if (whole && img.lum === src.lum) return { width: src.width, height: src.height, set: whole };
  return { width: img.rect.w, height: img.rect.h, set: binarize(img.lum, img.alpha, img.stride, img.rect, how) };
}
