// The page: takes an image and the settings, hands both to the worker, and shows what it
// sends back. Everything heavy happens in the worker; this thread only keeps the screen
// honest: a new image or setting clears the old result at once. createRastlin, the
// compiled core, is a script of the page before this one; the page asks it how each
// setting reads.
import { rastlinSession } from './core.js';
import { dispatch, message } from './protocol.js';
import { readNote } from './settings.js';
import { next } from './state.js';

const $ = (id) => document.getElementById(id);
const MM_PER_MIL = 0.0254;
const FAB_MINIMUM = 5; // mils: a typical minimum line width
const STORE = 'rastlin.settings';
const workerSource = ['src-core', 'src-worker'].map((id) => $(id).textContent).join('\n;\n');

// The settings kept between visits: inputs by id, read as their kind of value.
const CHECKS = ['invert', 'transparent', 'take-mono', 'mirror', 'trim'];
const FIELDS = ['dither', 'level', 'target', 'unit', 'rotate', 'specks', 'anchor', 'scale',
  'layer', 'xoff', 'yoff'];
const defaults = {};
let levelChosen = false;

let core = null; // the core on this thread, for reading the settings as typed
let worker = null;
let state = 'empty';
let asked = 0;
let current = 0; // the run whose messages the screen shows
let opened = null; // { name, stem, blob, ready: Promise of what the worker is sent }
let result = null; // { design (a Blob), bmp, settings, stem, bytes }
let image = null; // the bitmap's size in pixels, once converted
let zoom = null; // null: fit; else { k, cx, cy } in canvas pixels per bitmap pixel
let timer = 0; // a run for settings just changed, a moment away

// ---- the worker ------------------------------------------------------------------------

function startWorker() {
  // Canvases handed to a worker are its for good: a new worker gets new ones.
  for (const id of ['bitmap', 'design']) {
    const old = $(id);
    const fresh = document.createElement('canvas');
    fresh.id = id;
    fresh.className = 'stale';
    fresh.setAttribute('aria-hidden', 'true');
    old.replaceWith(fresh);
  }
  const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  const bitmap = $('bitmap').transferControlToOffscreen();
  const design = $('design').transferControlToOffscreen();
  worker.postMessage(message('canvases', { bitmap, design }), [bitmap, design]);
  worker.onmessage = (e) => receive(e.data);
  lastView = '';
  worker.onerror = (e) => {
    e.preventDefault();
    worker.terminate();
    const name = opened ? opened.name : 'the image';
    opened = null;
    clearResult();
    failed(`The converter stopped (${e.message || 'no reason given'}) while working on ${name}. ` +
      'Open the image again; if it stops again, choose a smaller width or a larger scale.');
    startWorker();
  };
  sendView();
}

function receive(m) {
  if (m.id !== undefined && m.id !== current) return; // for settings no longer shown
  dispatch(m, {
    progress: () => busy(`${m.stage}…`),
    opened: () => showOpened(m.info),
    converted: () => showConverted(m.offer),
    drawn: () => $(m.which).classList.remove('stale'),
    preview: () => showPreview(m),
    failed: () => failed(m.words, m.core),
  });
}

// ---- state on screen -------------------------------------------------------------------

// Moves the page's state on `event` (state.js says where to).
function go(event) {
  state = next(state, event);
  document.body.dataset.state = state;
  for (const w of document.querySelectorAll('.working')) w.hidden = state !== 'busy';
}

function busy(text) {
  $('progress').hidden = false;
  $('status-text').textContent = text;
}

function idle(text) {
  $('progress').hidden = true;
  $('status-text').textContent = text;
}

const number = (v) => v.toLocaleString('en-US');
const mm = (mils) => (mils * MM_PER_MIL).toFixed(2);
const took = (s) => (s < 1 ? `${Math.max(1, Math.round(s * 1000))} ms` : `${s.toFixed(1)} s`);

// Everything the last run showed goes at once, so that nothing on screen belongs to other
// settings or another file.
function clearResult() {
  result = null;
  for (const id of ['bitmap', 'design']) $(id).classList.add('stale');
  for (const id of ['size-px', 'size-board', 'items', 'extent']) $(id).textContent = '–';
  $('design-note').textContent = '';
  $('command').textContent = '–';
  $('anchor-help').textContent = '';
  $('error').hidden = true;
  $('advice').hidden = true;
  offerDownloads(false);
}

function offerDownloads(on) {
  $('get-asc').disabled = !on;
  $('get-bmp').disabled = !on;
  const stem = on ? result.stem : null;
  $('get-asc').textContent = on ? `Download ${stem}.asc` : 'Download design (.asc)';
  $('get-bmp').textContent = on ? `Download ${stem}-1bit.bmp` : 'Download bitmap (.bmp)';
}

function failed(words, core) {
  clearResult();
  $('error-text').textContent = words;
  $('error-core').hidden = !core;
  if (core) $('error-core').textContent = `The converter's own words: status ${core.status}: ${core.message}`;
  $('error').hidden = false;
  go('failed');
  idle('Failed: nothing to download.');
}

function settingTexts() {
  return ['scale', 'layer', 'xoff', 'yoff'].map((id) => $(id).value);
}

// How the core reads each setting, beside it when that is not what was typed.
function readBack() {
  if (!core) return; // said once the core is ready
  for (const id of ['scale', 'layer', 'xoff', 'yoff']) {
    $(`${id}-read`).textContent = readNote($(id).value, core);
  }
  const s = core.setting($('scale').value);
  const w = $('warning');
  if (s < 0) {
    w.textContent = `The scale reads as ${s}: each pixel steps ${-s} mils backwards, so the ` +
      'design comes out turned by 180° about the offsets. Use a positive scale.';
  } else if (s === 0) {
    w.textContent = 'The scale reads as 0: every pixel lands on the offsets, in lines of no ' +
      'width. Use a positive scale.';
  } else if (s < FAB_MINIMUM) {
    w.textContent = `${s}-mil lines are below ${FAB_MINIMUM} mils, a typical fab minimum line ` +
      'width: check your fab\'s rules for this level before you use them.';
  } else {
    w.hidden = true;
    return;
  }
  w.hidden = false;
}

function quote(t) {
  return /^[A-Za-z0-9_.+-]+$/.test(t) ? t : `'${t.replace(/'/g, "'\\''")}'`;
}

function colourName([r, g, b]) {
  const hex = `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  if (r === 0 && g === 0 && b === 0) return `black (${hex})`;
  if (r === 255 && g === 255 && b === 255) return `white (${hex})`;
  return hex;
}
const lightness = ([r, g, b]) => 77 * r + 150 * g + 29 * b;

// How the file is taken, said once the worker has looked at it.
function showOpened(m) {
  const taken = $('taken');
  let text;
  if (m.asIs) {
    const { ink, paper } = m.mono;
    text = 'A 1-bit BMP with the classic 40-byte header, taken as it is: what the command ' +
      'line reads from it.';
    if (ink) {
      text += ` Pixels whose bit is 1 are drawn: in this file they are ${colourName(ink)}`;
      if (paper && lightness(ink) > lightness(paper)) {
        text += `, the lighter of its two colours (the other is ${colourName(paper)}), as in ` +
          'bitmaps saved by common paint programs. Tick Invert to draw the dark pixels instead.';
      } else {
        text += '.';
      }
    }
    if ($('invert').checked) text += ' Inverted: the page writes a new 1-bit bitmap with every bit flipped.';
  } else if (m.kind === 'BMP' && m.header) {
    // Bits per pixel where the core found them: in the 40-byte header and its longer kin.
    const { infosize, bitcount } = m.header;
    const form = infosize === 40 && bitcount === 1 ? 'a 1-bit BMP'
      : `a BMP with a ${infosize}-byte header${infosize >= 40 ? ` and ${bitcount} bits per pixel` : ''}`;
    text = `This is ${form}: ${form.startsWith('a 1-bit') ? 'as asked, it is'
      : 'not the classic 1-bit form the command line reads, so it is'} thresholded like any ` +
      'image, by the luminance of its colours.';
  } else {
    const kind = m.kind || 'image';
    text = `${/^(SVG|AVIF|ICO|image)$/.test(kind) ? 'An' : 'A'} ${kind} of ${number(m.width)} × ${number(m.height)} pixels, ` +
      'thresholded on its own pixel values (no colour management).';
  }
  taken.textContent = text;
  taken.hidden = false;
  const asIs = m.asIs;
  for (const id of ['level', 'otsu', 'dither', 'transparent', 'target', 'unit', 'original']) {
    $(id).disabled = asIs;
  }
  if (m.otsu !== null) {
    autoLevel = m.otsu;
    if (!levelChosen) setLevel(autoLevel);
  }
  lightArtwork = m.lightOnTransparent;
  $('source').textContent = `${opened.name}: ${number(m.width)} × ${number(m.height)} px`;
}

let autoLevel = 127;
let lightArtwork = false;

function showConverted(m) {
  const stem = opened.stem;
  result = { design: m.design, bytes: m.bytes, bmp: new Uint8Array(m.bmp), settings: m.settings, stem };
  image = { width: m.width, height: m.height };
  $('command').textContent =
    ['rastlin', `${stem}-1bit.bmp`, `${stem}.asc`, ...m.settings].map(quote).join(' ');
  const s = m.values[0];
  $('size-px').textContent = `${number(m.width)} × ${number(m.height)} px`;
  $('size-board').textContent = `${number(m.width * s)} × ${number(m.height * s)} mils ` +
    `(${mm(m.width * s)} × ${mm(m.height * s)} mm)`;
  if ($('anchor').value === 'centre') {
    $('anchor-help').textContent = `The drawing's centre goes to ${core.setting($('xoff').value)}, ` +
      `${core.setting($('yoff').value)} mils: the page passes offsets ${m.settings[2]} and ` +
      `${m.settings[3]} for its bottom-left pixel, as in the command below.`;
  }
  const n = m.notes;
  if (n.specks !== undefined) {
    advise(`Cleaned up: ${number(n.specks)} specks removed and ${number(n.pinholes)} pinholes filled.`);
  }
  offerDownloads(true);
  sendView();
  busy(`Converted in ${took(m.seconds.convert)}; tracing the runs for the preview…`);
  result.seconds = m.seconds;
}

function advise(text) {
  $('advice').textContent = text;
  $('advice').hidden = false;
}

function showPreview(m) {
  if (!result) return;
  $('items').textContent = number(m.items);
  if (m.box) {
    const w = m.box[2] - m.box[0];
    const h = m.box[3] - m.box[1];
    $('extent').textContent = `${number(w)} × ${number(h)} mils (${mm(w)} × ${mm(h)} mm)`;
    $('design-note').textContent =
      `X ${number(m.box[0])} to ${number(m.box[2])}, Y ${number(m.box[1])} to ${number(m.box[3])} mils`;
  } else {
    $('extent').textContent = 'empty: no set pixels';
  }
  if (m.items === 0) {
    let why = 'The design has no items: no pixel of the bitmap is drawn.';
    if (lightArtwork && !$('invert').checked) {
      why += ' The image is light artwork on a transparent background: tick Invert to draw it.';
    } else if (!$('level').disabled) {
      why += ' Move the threshold, or tick Invert to draw the light parts.';
    } else {
      why += ' No bit of this bitmap is 1; tick Invert to draw its other colour.';
    }
    advise(why);
  }
  $('design').classList.remove('stale');
  idle(`Ready: ${number(m.items)} items, ${number(result.bytes)} bytes; bitmap made in ` +
    `${took(result.seconds.prepare)}, converted in ${took(result.seconds.convert)}, traced ` +
    `for the preview in ${took(m.seconds)}.`);
  go('finished');
}

function setLevel(v) {
  $('level').value = v;
  $('level-value').textContent = v;
}

// ---- runs ----------------------------------------------------------------------------------

function options() {
  return {
    settings: settingTexts(),
    level: levelChosen ? Number($('level').value) : null,
    invert: $('invert').checked,
    transparent: $('transparent').checked,
    dither: $('dither').value,
    target: parseFloat($('target').value) || 0,
    unit: $('unit').value,
    takeMono: $('take-mono').checked,
    rotate: Number($('rotate').value),
    mirror: $('mirror').checked,
    trim: $('trim').checked,
    specks: Math.max(0, Math.floor(Number($('specks').value) || 0)),
    anchor: $('anchor').value,
  };
}

// A new run: the old result goes from the screen now, the worker starts on the new one.
async function start(withFile) {
  // This run reads every setting as it is now: a change still waiting adds nothing.
  clearTimeout(timer);
  readBack();
  save();
  if (!opened) return;
  const id = ++asked;
  current = id;
  clearResult();
  go('start');
  busy(withFile ? `Reading ${opened.name}…` : 'Starting…');
  let file;
  try {
    file = await opened.ready; // in order: runs wait for the file they are for
  } catch (e) {
    if (id === current) failed(`${opened.name} could not be read: ${e.message}. Open it again.`);
    return;
  }
  if (id !== current && !withFile) return;
  worker.postMessage(message('run', { id, file: withFile ? file : null, options: options() }));
}

function soon() {
  readBack();
  save();
  if (opened) {
    // Out of date from now on, though the run starts a moment later.
    current = -1;
    clearResult();
    go('start');
    busy('Starting…');
  }
  clearTimeout(timer);
  timer = setTimeout(() => start(false), 60);
}

// What the worker needs for a file: the file itself, and for an SVG, drawn here (a worker
// cannot draw one) without colour management.
async function prepareFile(name, blob) {
  const head = await blob.slice(0, 1024).text();
  if (!/<svg[\s>]/.test(head)) return { name, blob };
  const url = URL.createObjectURL(new Blob([blob], { type: 'image/svg+xml' }));
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const how = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
    let bitmap;
    try {
      bitmap = await createImageBitmap(img, how);
    } catch (e) {
      // An SVG without a size of its own: 1024 pixels across, in its view box's shape.
      const box = /viewBox\s*=\s*["']\s*[-+.\d]+[\s,]+[-+.\d]+[\s,]+([-+.\d]+)[\s,]+([-+.\d]+)/.exec(head);
      const aspect = box && Number(box[1]) > 0 && Number(box[2]) > 0 ? Number(box[2]) / Number(box[1]) : 1;
      const canvas = document.createElement('canvas');
      canvas.width = 1024;
      canvas.height = Math.max(1, Math.min(8192, Math.round(1024 * aspect)));
      canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
      bitmap = await createImageBitmap(canvas, how);
    }
    return { name, blob, bitmap, svg: true };
  } catch (e) {
    return { name, blob, svg: false };
  } finally {
    URL.revokeObjectURL(url);
  }
}

function open(name, blob) {
  if (opened && opened.url) URL.revokeObjectURL(opened.url);
  const stem = name.replace(/\.[^.]*$/, '') || 'design';
  opened = { name, stem, blob, ready: prepareFile(name, blob) };
  $('hint').hidden = true;
  $('source').textContent = name;
  $('taken').hidden = true;
  // Until the worker says how it takes the file, every control is offered.
  for (const id of ['level', 'otsu', 'dither', 'transparent', 'target', 'unit', 'original']) {
    $(id).disabled = false;
  }
  $('original').checked = false;
  showOriginal();
  zoom = null;
  image = null;
  start(true);
}

// ---- previews: zoom and pan, both in step ----------------------------------------------

const stages = () => [$('bitmap-stage'), $('design-stage')];
// Canvas pixels to a CSS pixel: the screen's own, but no more than keeps each preview
// within 4 million pixels, which a 4K screen would pass and every view would redraw.
const MOST_CANVAS = 4e6;
const dpr = () => {
  const area = Math.max(...stages().map((s) => s.clientWidth * s.clientHeight), 1);
  return Math.min(window.devicePixelRatio || 1, Math.sqrt(MOST_CANVAS / area));
};

function sizes() {
  const [b, d] = stages().map((s) => [Math.max(1, Math.round(s.clientWidth * dpr())),
    Math.max(1, Math.round(s.clientHeight * dpr()))]);
  return { bitmap: b, design: d };
}

function fitView() {
  if (!image) return { k: 1, cx: 0, cy: 0 };
  const s = sizes();
  const k = Math.min(...[s.bitmap, s.design].map(([w, h]) =>
    Math.min(w / Math.max(1, image.width * 1.04 + 4), h / Math.max(1, image.height * 1.04 + 4))));
  return { k: k > 0 ? k : 1, cx: image.width / 2, cy: image.height / 2 };
}

let viewQueued = false;
let lastView = '';
function sendView() {
  if (viewQueued) return;
  viewQueued = true;
  requestAnimationFrame(() => {
    viewQueued = false;
    // Fit is the worker's to work out for each bitmap: it needs no new view to draw one.
    const v = zoom || { k: 0, cx: 0, cy: 0 };
    const shown = zoom ? zoom.k : fitView().k;
    $('zoom-value').textContent = `${zoom ? '' : 'Fit, '}${shown >= 10 ? Math.round(shown)
      : shown.toPrecision(2)} screen px a bitmap px`;
    const m = message('view', { view: { ...v, dpr: dpr() }, sizes: sizes() });
    const text = JSON.stringify(m);
    if (text === lastView) return;
    lastView = text;
    worker.postMessage(m);
  });
}

// Zoom by f about canvas point (sx, sy) of a stage of canvas size (cw, ch).
function zoomBy(f, at) {
  if (!image) return;
  const v = zoom || fitView();
  const [cw, ch] = sizes().bitmap;
  const [sx, sy] = at || [cw / 2, ch / 2];
  const k = Math.min(256, Math.max(v.k * f, fitView().k / 8));
  const px = (sx - cw / 2) / v.k + v.cx;
  const py = (sy - ch / 2) / v.k + v.cy;
  zoom = { k, cx: px - (sx - cw / 2) / k, cy: py - (sy - ch / 2) / k };
  sendView();
}

function pan(dx, dy) {
  if (!image) return;
  const v = zoom || fitView();
  zoom = { k: v.k, cx: v.cx - (dx * dpr()) / v.k, cy: v.cy - (dy * dpr()) / v.k };
  sendView();
}

function wireStage(stage) {
  const pointers = new Map();
  let spread = 0;
  const local = (e) => {
    const r = stage.getBoundingClientRect();
    return [(e.clientX - r.left) * dpr(), (e.clientY - r.top) * dpr()];
  };
  stage.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoomBy(Math.exp(-e.deltaY * (e.deltaMode ? 0.05 : 0.0015)), local(e));
  }, { passive: false });
  stage.addEventListener('pointerdown', (e) => {
    stage.setPointerCapture(e.pointerId);
    pointers.set(e.pointerId, [e.clientX, e.clientY]);
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      spread = Math.hypot(a[0] - b[0], a[1] - b[1]);
    }
  });
  stage.addEventListener('pointermove', (e) => {
    const last = pointers.get(e.pointerId);
    if (!last) return;
    pointers.set(e.pointerId, [e.clientX, e.clientY]);
    if (pointers.size === 1) {
      pan(e.clientX - last[0], e.clientY - last[1]);
    } else if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const now = Math.hypot(a[0] - b[0], a[1] - b[1]);
      if (spread > 0) zoomBy(now / spread, local({ clientX: (a[0] + b[0]) / 2, clientY: (a[1] + b[1]) / 2 }));
      spread = now;
    }
  });
  const up = (e) => {
    pointers.delete(e.pointerId);
    spread = 0;
  };
  stage.addEventListener('pointerup', up);
  stage.addEventListener('pointercancel', up);
  stage.addEventListener('keydown', (e) => {
    const step = 40;
    const keys = {
      ArrowLeft: () => pan(step, 0), ArrowRight: () => pan(-step, 0),
      ArrowUp: () => pan(0, step), ArrowDown: () => pan(0, -step),
      '+': () => zoomBy(1.25), '=': () => zoomBy(1.25), '-': () => zoomBy(0.8),
      0: () => fit(), 1: () => oneToOne(),
    };
    if (keys[e.key]) {
      e.preventDefault();
      keys[e.key]();
    }
  });
}

function fit() {
  zoom = null;
  sendView();
}

function oneToOne() {
  if (!image) return;
  const v = zoom || fitView();
  zoom = { k: 1, cx: v.cx, cy: v.cy };
  sendView();
}

function showOriginal() {
  const on = $('original').checked && opened;
  if (on && !opened.url) opened.url = URL.createObjectURL(opened.blob);
  if (on) $('orig').src = opened.url;
  else $('orig').removeAttribute('src');
  $('orig').hidden = !on;
}

// ---- settings kept between visits ------------------------------------------------------

function save() {
  const kept = { levelChosen };
  for (const id of CHECKS) kept[id] = $(id).checked;
  for (const id of FIELDS) kept[id] = $(id).value;
  try {
    localStorage.setItem(STORE, JSON.stringify(kept));
  } catch (e) {
    // Storage off or full: the settings last for this visit only.
  }
}

function restore(kept) {
  for (const id of CHECKS) if (typeof kept[id] === 'boolean') $(id).checked = kept[id];
  for (const id of FIELDS) if (typeof kept[id] === 'string') $(id).value = kept[id];
  levelChosen = kept.levelChosen === true;
  $('level-value').textContent = $('level').value;
}

function load() {
  for (const id of CHECKS) defaults[id] = $(id).checked;
  for (const id of FIELDS) defaults[id] = $(id).value;
  try {
    const kept = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (kept && typeof kept === 'object') restore(kept);
  } catch (e) {
    // Nothing usable kept: the defaults stand.
  }
}

// ---- downloads -----------------------------------------------------------------------------

function download(bytes, filename, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- wiring --------------------------------------------------------------------------------

$('open').addEventListener('click', () => $('file').click());
$('file').addEventListener('change', () => {
  const f = $('file').files[0];
  if (f) open(f.name, f);
  $('file').value = '';
});
$('example').addEventListener('click', () => {
  const hex = $('example-bmp').textContent.trim();
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  open('logo.bmp', new Blob([bytes], { type: 'image/bmp' }));
});
$('level').addEventListener('input', () => {
  levelChosen = true;
  $('level-value').textContent = $('level').value;
  soon();
});
$('otsu').addEventListener('click', () => {
  levelChosen = false;
  setLevel(autoLevel);
  soon();
});
for (const id of [...CHECKS, 'dither', 'unit', 'rotate', 'anchor']) {
  if (id !== 'take-mono') $(id).addEventListener('change', soon);
}
for (const id of ['target', 'specks', 'scale', 'layer', 'xoff', 'yoff']) $(id).addEventListener('input', soon);
// Taking a BMP as it is or not is a new reading of the same file.
$('take-mono').addEventListener('change', () => {
  save();
  if (opened) open(opened.name, opened.blob);
});
$('original').addEventListener('change', showOriginal);
$('get-asc').addEventListener('click', () => {
  if (result) download(result.design, `${result.stem}.asc`, 'text/plain');
});
$('get-bmp').addEventListener('click', () => {
  if (result) download(result.bmp, `${result.stem}-1bit.bmp`, 'image/bmp');
});
$('reset').addEventListener('click', () => {
  try {
    localStorage.removeItem(STORE);
  } catch (e) {
    // Nothing kept to remove.
  }
  restore(defaults);
  levelChosen = false;
  setLevel(autoLevel);
  if (opened) open(opened.name, opened.blob);
  else readBack();
});
$('zoom-in').addEventListener('click', () => zoomBy(1.5));
$('zoom-out').addEventListener('click', () => zoomBy(1 / 1.5));
$('zoom-fit').addEventListener('click', fit);
$('zoom-1').addEventListener('click', oneToOne);
for (const s of stages()) wireStage(s);

let depth = 0;
window.addEventListener('dragenter', (e) => {
  e.preventDefault();
  depth++;
  $('drop').hidden = false;
});
window.addEventListener('dragleave', () => {
  if (--depth <= 0) {
    depth = 0;
    $('drop').hidden = true;
  }
});
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  depth = 0;
  $('drop').hidden = true;
  const f = e.dataTransfer.files[0];
  if (f) open(f.name, f);
});
const resized = new ResizeObserver(() => sendView());
for (const s of stages()) resized.observe(s);

load();
startWorker();
createRastlin().then((Module) => {
  core = rastlinSession(Module);
  readBack();
});
