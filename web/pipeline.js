// The page's pipeline: a job (the designer's options) and a source (the file as the worker
// keeps it) in; the 1-bit bitmap to offer, the settings to convert it with and notes on
// what was done out. Pure: no DOM, no worker, nothing kept but what the caller hands in
// as `memo`; every rule of the format comes from the core session `core`.
import { drawingOf, isCopper } from './levels.js';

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

// The job's preparation as the command line spells it, without the dashes, for the core
// to read by its one rule: the threshold (`level`, or 'auto'), the dither, invert,
// transparent pixels counted by colour, the turn, mirror, trim, clean-up in pixels, the
// width (in mils, mm or as the file says) and the anchor; each only where it is not the
// default, the threshold always.
export function preparationOf(o, level = o.level) {
  const out = [`threshold=${level === null || level === undefined ? 'auto' : level}`];
  if (o.dither && o.dither !== 'none') out.push(`dither=${o.dither}`);
  if (o.invert) out.push('invert');
  if (!o.transparent) out.push('transparent=colour');
  if (o.rotate) out.push(`rotate=${o.rotate}`);
  if (o.mirror) out.push('mirror');
  if (o.trim) out.push('trim');
  if (o.specks > 1) out.push(`clean=${o.specks}`);
  if (o.unit === 'file') out.push('width=file');
  else if (o.target > 0) out.push(`width=${o.target}${o.unit === 'mm' ? 'mm' : ''}`);
  if (o.anchor && o.anchor !== 'corner') out.push(`anchor=${o.anchor}`);
  return out;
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
// automatic level), invert, transparent, dither, target, unit ('mil', 'mm' or 'file'),
// takeMono, rotate, mirror, trim, specks, anchor, checkCorners, design (as designOf()
// takes it) }. The source: { name, kind, bytes, layout (the core's inspect of a BMP, else
// null), image (the decoded image as the core keeps it, core.js's picture(), or null when
// not decoded), dpi ([across, down] as the file states, or null), svg ({ mils: [w, h] },
// the size an SVG states, or null) }.
//
// A generator: it yields the name of each long step before taking it, so that the worker
// can say so and give way to newer settings, and { raster: [w, h] } when it needs an SVG
// drawn at that size, which the worker sends back in as a core picture. Every rule of the
// preparation is the core's: this only says which image it prepares and in what words a
// refusal reaches the designer.
// Returns { bmp, settings, notes, width, height, asIs, level, runs, frame, design }: the
// bitmap's bytes, the settings to convert it with (as the command shows them), notes ({ specks,
// pinholes } after a clean-up, `corners`: places where set pixels touch only at a corner,
// `drawn`: the drawing's width in pixels when one was asked for, `empty` when there is
// nothing to anchor, `lost`, `finest` when resampling lost detail), its size in pixels,
// whether the file is taken as it is, the threshold used, the core's runs of the bitmap,
// and how its pixels map back to the image they came from ({ image, rect, map } for "Show
// the original", null when taken as it is), and the design as designOf() gives it.
export function* steps(job, source, core, memo = {}) {
  const o = job;
  const asIs = monoLayout(source.layout) && (o.takeMono || (!source.image && !source.svg));
  const scale = core.setting(o.settings[0]);
  const design = designOf(o.design, core, scale);
  const notes = {};
  let threshold = null;
  let bmp = null;
  let made = null;
  let image = null; // the image prepared at its own size
  yield 'Making the 1-bit bitmap';
  if (asIs) {
    if (prepares(o)) {
      refuseSize(source.layout.pixels, source.layout.rows, `${source.name}, made into a new bitmap,`);
      const got = core.fromBitmap(source.bytes);
      if (got.bitmap) throw coreRefusal(core.trace(source.bytes), source.name);
      if (!got.picture) throw preparationRefusal(got, o, `${source.name}, made into a new bitmap,`);
      try {
        made = core.prepare(got.picture, asIsPreparation(o), o.settings, MOST_PIXELS);
      } finally {
        got.picture.free();
      }
    } else {
      bmp = source.bytes.slice();
    }
  } else if (source.svg) {
    image = yield { raster: svgPixels(source, core, o.settings[0]) };
    threshold = o.level ?? autoLevel(image, o.transparent, memo);
    made = yield* drawnAfresh(o, source, image, preparationOf(o, threshold), memo, core);
  } else {
    image = source.image;
    threshold = o.level ?? autoLevel(image, o.transparent, memo);
    made = core.prepare(image, preparationOf(o, threshold), o.settings, MOST_PIXELS);
  }
  let settings = [...o.settings];
  if (made) {
    if (made.outcome !== 'none') {
      throw preparationRefusal(made, o, asIs ? `${source.name}, made into a new bitmap,`
        : `${source.name} at ${number(made.width)} pixels across`);
    }
    bmp = made.bmp;
    if (!asIs) threshold = made.level;
    if (o.specks > 1) Object.assign(notes, { specks: made.specks, pinholes: made.pinholes });
    if (made.drawn) notes.drawn = made.drawn;
    if (made.detailLost) Object.assign(notes, { lost: made.lost, finest: made.finest });
    if (made.empty) notes.empty = true;
    settings = [o.settings[0], o.settings[1], ...made.offsets.map(String)];
    if (!ANCHORS[o.anchor]) settings = [...o.settings];
  }
  const layout = core.inspect(bmp);
  yield 'Tracing the runs';
  const t = core.trace(bmp, o.settings[0]);
  if (t.status !== 0) {
    throw coreRefusal(t, asIs ? `${source.name} (a 1-bit BMP taken as it is)` : source.name);
  }
  if (!made && ANCHORS[o.anchor]) {
    // A bitmap taken as it is, unchanged: anchored on the core's runs of it.
    const a = core.anchorTo(o.settings, o.anchor);
    if (a.outcome !== 'none') throw preparationRefusal(a, o, source.name);
    if (a.empty) notes.empty = true;
    else settings = [o.settings[0], o.settings[1], ...a.offsets.map(String)];
  }
  // Counted where the page warns of them: on copper (levels 1 and 2 by PADS's default
  // numbering) in any drawing, or when asked.
  const levels = [core.setting(o.settings[1]), ...design.more.map((d) => d.level)];
  notes.corners = o.checkCorners || levels.some(isCopper) ? cornerContacts(t.runs) : 0;
  Object.assign(notes, shares(t.runs, layout.pixels, layout.rows));
  const frame = asIs ? null : { image: made.frame || memo.frameImage || image, rect: made.rect, map: made.map };
  return {
    bmp, settings, notes, width: layout.pixels, height: layout.rows, asIs, level: threshold,
    runs: t.runs, frame, design,
  };
}

// The automatic level of an image, kept in `memo` while the image stays: Otsu's, or for
// flat-colour art on transparency its split from the background.
export function autoLevel(image, transparent, memo) {
  memo.levels = memo.levels && memo.levels.image === image ? memo.levels : { image };
  const key = transparent ? 'transparent' : 'opaque';
  if (memo.levels[key] === undefined) memo.levels[key] = image.autoLevel(transparent);
  return memo.levels[key];
}

// A 1-bit bitmap's own pixels prepared: the level that gives them back, and the steps that
// change pixels alone.
function asIsPreparation(o) {
  return preparationOf({ ...o, dither: 'none', transparent: true, target: 0, unit: 'mil' }, 127);
}

// What the core's refusal to prepare means, in the designer's words.
function preparationRefusal(r, o, what) {
  switch (r.outcome) {
    case 'toolarge':
      return new Refusal(`${what} needs ${number(r.width)} × ${number(r.height)} pixels; the ` +
        `page can hold ${number(MOST_PIXELS)}. Choose a smaller width or a larger scale.`);
    case 'nosize':
      return new Refusal('This image states no physical size (no pixels per inch in its ' +
        'header): choose a width in mils or mm instead of "as the file says".');
    case 'offsetsrange': {
      const at = [o.settings[2], o.settings[3]].map((v) => Number(v) || 0);
      return new Refusal(`Put at ${at[0]}, ${at[1]} mils, the drawing's bottom-left pixel would ` +
        'be beyond what the offsets can hold. Move the drawing nearer the origin, or anchor ' +
        'its bottom-left pixel.');
    }
    case 'badoption':
      return new Refusal(`The setting ${r.bad} cannot be read: type a plain number.`);
    case 'nomemory':
      return new Refusal('The page ran out of memory at this size. Choose a smaller width or a ' +
        'larger scale, or close other tabs, and try again.');
    default:
      return new Refusal(`${what}: the page could not prepare this image.`);
  }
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

// The pixels an SVG is drawn at, as it states its size: as the core says.
function svgPixels(source, core, scale) {
  const [w, h] = source.svg.mils;
  const size = core.drawSize(w, h, scale);
  refuseSize(...size, `${source.name}, drawn at its size of ${number(w)} × ${number(h)} mils,`);
  return size;
}

// An SVG prepared as the job asks, drawn afresh at each size the core's search for the
// width asks for; `base` is the SVG drawn at the size it states. The drawing prepared
// stays in memo.frameImage for "Show the original".
function* drawnAfresh(o, source, base, options, memo, core) {
  function* at(w, h) {
    if (w === base.width && h === base.height) return base;
    refuseSize(w, h, `${source.name}, drawn ${number(w)} pixels across,`);
    return yield { raster: [w, h] };
  }
  let f = core.fitStart(base, options, o.settings);
  while (f.outcome === 'none' && !f.done) {
    yield 'Sizing the drawing';
    f = core.fitNext(yield* at(f.width, f.height), options, o.settings);
  }
  if (f.outcome !== 'none') return f;
  const frame = yield* at(f.width, f.height);
  memo.frameImage = frame;
  return core.prepareAt(base, frame, options, o.settings, MOST_PIXELS);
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
