// The page: takes an image and the settings, hands both to the worker, and shows what it
// sends back. Everything heavy happens in the worker; this thread only keeps the screen
// honest: a new image or setting clears the old result at once. createRastlin, the
// compiled core, is a script of the page before this one; the page asks it how each
// setting reads.
import { rastlinSession } from './core.js';
import { dispatch, message } from './protocol.js';
import { designWords, drawingOf, isCopper, MODES, nameAfter, OFFERED, optionWords, paintOrder } from './levels.js';
import { ANCHORS, MILS_PER_MM, preparationOf } from './pipeline.js';
import { madeWith, mmToMils, readNote, validKept } from './settings.js';
import { commands, safeStem } from './shell.js';
import { kindOf, svgSize } from './sniff.js';
import { next } from './state.js';

const $ = (id) => document.getElementById(id);
const MM_PER_MIL = 0.0254;
const FAB_MINIMUM = 5; // mils: a typical minimum line width
const STORE = 'rastlin.settings';
const workerSource = ['src-core', 'src-worker'].map((id) => $(id).textContent).join('\n;\n');

// The settings kept between visits: inputs by id, read as their kind of value.
const CHECKS = ['invert', 'transparent', 'take-mono', 'mirror', 'trim', 'pin-level', 'check-corners'];
const FIELDS = ['dither', 'level', 'target', 'unit', 'rotate', 'specks', 'specks-unit', 'anchor',
  'scale', 'layer', 'off-unit', 'xoff', 'yoff', 'form', 'part-name', 'art'];
const WARN_ITEMS = 1e6; // designs past these are seldom what a board wants
const WARN_BYTES = 100 * 2 ** 20;
// Mils: a drawing longer than this on a side fits on no board of most fabs, whose largest
// production panel is 18 x 24 in; past it, a scale or an image's size was most likely not
// meant (an 8000-pixel photo at 10 mils is 2 m across).
const BOARD_SIDE = 24000;
const defaults = {};
let levelChosen = false;

let core = null; // the core on this thread, for reading the settings as typed
let worker = null;
let state = 'empty';
let asked = 0;
let current = 0; // the run whose messages the screen shows
let opened = null; // { name, stem, blob, ready: Promise of what the worker is sent }
let result = null; // { design (its blocks, a Blob once downloaded), bmp, settings, stem, bytes }
let image = null; // the bitmap's size in pixels, once converted
let zoom = null; // null: fit; else { k, cx, cy } in canvas pixels per bitmap pixel
let timer = 0; // a run for settings just changed, a moment away
// The levels added, as typed: [{ level: one of OFFERED as text or 'other', other: the
// number typed for 'other', mode: one of MODES, value: the width or expansion typed }].
let levelRows = [];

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
  // The worker waits on every drawing it asks for, whichever run it is for.
  if (m.type === 'rasterize') {
    rasterize(m.id, m.width, m.height);
    return;
  }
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
  // The old design's blocks go back to the worker, whose next design frees them as it is
  // written; left here they would wait for this thread's collector, which the worker's
  // writing does not wake, and a large design would be held twice meanwhile.
  if (result && Array.isArray(result.design) && worker) {
    worker.postMessage(message('recycle', { blocks: result.design }), result.design.map((b) => b.buffer));
  }
  result = null;
  for (const id of ['bitmap', 'design']) $(id).classList.add('stale');
  for (const id of ['size-px', 'size-board', 'items', 'items-both', 'extent']) $(id).textContent = '–';
  $('design-note').textContent = '';
  $('legend').hidden = true;
  $('legend').replaceChildren();
  for (const id of ['command', 'command-ps', 'command-posix']) $(id).textContent = '–';
  $('command-posix-row').hidden = true;
  $('made-with').hidden = true;
  for (const id of ['command-rem', 'command-ps-rem', 'command-posix-rem']) $(id).hidden = true;
  showOriginalCommand(null);
  $('anchor-help').textContent = '';
  $('error').hidden = true;
  advise('');
  offerDownloads(false);
}

function offerDownloads(on) {
  $('get-asc').disabled = !on;
  $('get-bmp').disabled = !on;
  const stem = on ? result.stem : null;
  const size = on ? `${itemsText(result.items, result.what)}, ${megabytes(result.bytes)}` : '';
  $('get-asc').textContent = on ? `Download ${stem}.asc (${size})` : 'Download design (.asc)';
  $('get-asc').title = size;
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

// The four settings as they go to the core: as typed, but offsets typed in mm as the whole
// mils they come to (null for one that is no number).
function settingTexts() {
  const mm = $('off-unit').value === 'mm';
  return ['scale', 'layer', 'xoff', 'yoff'].map((id, i) => {
    const text = $(id).value;
    if (!mm || i < 2) return text;
    const mils = mmToMils(text);
    return mils === null ? null : String(mils);
  });
}

// How the core reads each setting, beside it when that is not what was typed.
function readBack() {
  if (!core) return; // said once the core is ready
  const texts = settingTexts();
  ['scale', 'layer', 'xoff', 'yoff'].forEach((id, i) => {
    const typed = $(id).value;
    let note;
    if (i >= 2 && $('off-unit').value === 'mm') {
      const read = texts[i] === null ? null : core.setting(texts[i]);
      note = read === null ? `“${typed}” is no number of mm`
        : `${typed.trim()} mm is ${texts[i]} mils, which reach the core` +
          (read !== Number(texts[i]) ? `, read as ${read}: beyond what a setting holds` : '');
    } else {
      note = readNote(typed, core);
    }
    $(`${id}-read`).textContent = note;
  });
  const s = core.setting($('scale').value);
  $('scale-dpi').textContent = s > 0 ? `= ${+(1000 / s).toFixed(1)} DPI` : '';
  sizeNotes(s);
  designNotes(s);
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

// ---- form and levels -------------------------------------------------------------------

const FORM_HELP = {
  lines: 'Loose lines: each run of set pixels a line item of its own, as the command line writes ' +
    'them without options.',
  part: 'One part: a part decal whose pieces are the runs, a part type of it and one part of that ' +
    'type at the offsets, its origin the centre of the bitmap\'s bottom-left pixel. PADS moves, ' +
    'turns and flips the part as one, and flips its levels with it (top copper to bottom copper, ' +
    'top silkscreen to bottom silkscreen): give a part the top side\'s levels.',
};

// The part's name when none is typed: what the command line takes from the design's file
// name.
const defaultName = () => (opened ? nameAfter(opened.stem) : '');

// The name the core is given: as typed, or after the design's file name.
const nameGiven = () => $('part-name').value || defaultName();

// What the form, the part's name and each level added come to, beside them.
function designNotes(scale) {
  const part = $('form').value === 'part';
  $('part-row').hidden = !part;
  $('form-help').textContent = FORM_HELP[$('form').value];
  const typed = $('part-name').value;
  $('part-name').placeholder = opened ? core.partname(defaultName()) : 'after the file\'s name';
  let note = '';
  if (part) {
    const made = nameGiven() ? core.partname(nameGiven()) : '';
    note = !made ? 'Named after the design\'s file, once an image is open.'
      : `Decal, part type and part are all named ${made}${typed ? '' : ', after the design\'s file name'}` +
        `${made !== (typed || made) ? `: PADS takes upper-case letters, digits and _, at most 16 of them` : ''}.`;
  }
  $('part-name-read').textContent = note;
  levelRows.forEach((row, i) => {
    const d = drawingOf(row, scale);
    const called = d.problem ? '' : core.levelName(d.level);
    const how = row.mode === 'expansion' ? ` (${scale} + 2 × ${Number(row.value)})`
      : row.mode === 'scale' ? ', the scale' : '';
    $(`lv-${i}-read`).textContent = d.problem ? d.problem
      : `Level ${d.level}${called ? ` (${called})` : ''}: lines ${d.width} mils wide${how}.`;
    $(`lv-${i}-read`).classList.toggle('bad', !!d.problem);
  });
}

// A new row: the first of the offered levels the design does not draw yet, as wide as
// the scale.
function newRow() {
  const taken = new Set([String(core ? core.setting($('layer').value) : ''), ...levelRows.map((r) => r.level)]);
  const level = OFFERED.map(String).find((v) => !taken.has(v)) || 'other';
  return { level, other: '', mode: 'scale', value: '' };
}

const WIDTH_WORDS = { scale: 'as wide as the scale', width: 'a width in mils', expansion: 'an expansion in mils' };

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k in e && typeof v !== 'string') e[k] = v;
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
}

// The rows of levels added, made anew from levelRows; `focus`: the id to focus after.
function renderLevels(focus) {
  $('levels').replaceChildren(...levelRows.map((row, i) => {
    const id = (what) => `lv-${i}-${what}`;
    const level = element('select', { id: id('level') },
      ...OFFERED.map((v) => element('option', { value: String(v) }, `${v}${core ? ` ${core.levelName(v)}` : ''}`)),
      element('option', { value: 'other' }, 'any number…'));
    level.value = row.level;
    const other = element('input', { id: id('other'), inputmode: 'numeric', spellcheck: 'false',
      'aria-label': `Level number of level added ${i + 1}`, class: 'short' });
    other.value = row.other;
    other.hidden = row.level !== 'other';
    const mode = element('select', { id: id('mode') },
      ...MODES.map((m) => element('option', { value: m }, WIDTH_WORDS[m])));
    mode.value = row.mode;
    const value = element('input', { id: id('value'), inputmode: 'decimal', spellcheck: 'false', class: 'short',
      'aria-label': row.mode === 'width' ? `Width of level added ${i + 1}, in mils`
        : `Expansion of level added ${i + 1}, in mils each side` });
    value.value = row.value;
    value.hidden = row.mode === 'scale';
    const remove = element('button', { type: 'button', id: id('remove'), class: 'remove',
      'aria-label': `Remove level added ${i + 1}`, title: 'Remove this level' }, '×');
    level.addEventListener('change', () => {
      row.level = level.value;
      other.hidden = row.level !== 'other';
      soon({ type: 'change' });
      if (!other.hidden) other.focus();
    });
    mode.addEventListener('change', () => {
      row.mode = mode.value;
      renderLevels(id('mode'));
      soon({ type: 'change' });
    });
    other.addEventListener('input', () => {
      row.other = other.value;
      soon();
    });
    value.addEventListener('input', () => {
      row.value = value.value;
      soon();
    });
    remove.addEventListener('click', () => {
      levelRows.splice(i, 1);
      renderLevels(levelRows.length ? `lv-${Math.min(i, levelRows.length - 1)}-remove` : 'add-level');
      soon({ type: 'change' });
    });
    return element('div', { class: 'level-row', role: 'listitem' },
      element('div', { class: 'row' }, element('label', { for: id('level') }, 'Also on'), level, other, remove),
      element('div', { class: 'row' }, element('label', { for: id('mode') }, 'Lines'), mode, value),
      element('p', { class: 'help read', id: id('read') }));
  }));
  if (core) designNotes(core.setting($('scale').value));
  if (focus) $(focus).focus();
}

// The lines or pieces of a design, in words.
function itemsText(items, what) {
  return what && what.form === 'part' ? `one part of ${number(items)} pieces` : `${number(items)} items`;
}

// The legend of the design's preview: a swatch of each drawing's colour, its level and
// width, whether it is copper, and where a drawing lies under another exactly.
function showLegend(what, level, width, at, copper) {
  const drawings = [{ level, width }, ...what.more];
  const { colours } = core.levelColours(drawings.map((d) => d.level));
  const order = paintOrder(drawings.map((d) => d.width));
  const items = drawings.map((d, i) => {
    const called = core.levelName(d.level);
    // Of drawings as wide, the first given is painted last, over the others.
    const over = drawings.findIndex((e, j) => j < i && Math.abs(e.width) === Math.abs(d.width));
    const swatch = element('span', { class: 'swatch', style: `background: rgb(${colours[i].join(', ')})` });
    return element('li', { 'data-level': String(d.level), 'data-colour': colours[i].join(',') }, swatch,
      `${d.level}${called ? ` ${called}` : ''}, ${d.width} mils${copper[i] ? ', copper' : ''}` +
      `${over >= 0 ? ` (under level ${drawings[over].level}, as wide)` : ''}`);
  });
  // Top of the list: what is painted last, on top.
  $('legend').replaceChildren(...order.slice().reverse().map((i) => items[i]));
  if (what.form === 'part') {
    $('legend').append(element('li', { class: 'part' }, `one part, ${what.name}, its origin at ${at[0]}, ${at[1]}`));
  }
  $('legend').hidden = false;
}

function colourName([r, g, b]) {
  const hex = `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  if (r === 0 && g === 0 && b === 0) return `black (${hex})`;
  if (r === 255 && g === 255 && b === 255) return `white (${hex})`;
  return hex;
}

// How the file is taken, said once the worker has looked at it.
function showOpened(m) {
  const taken = $('taken');
  let text;
  if (m.asIs) {
    const { ink, paper } = m.mono;
    text = 'A 1-bit BMP with the classic 40-byte header, taken as it is: what the command ' +
      'line reads from it.';
    if (ink) {
      text += ` Pixels whose bit is 1 are drawn: in this file they are ${colourName(ink)}` +
        `${paper ? ` (the other colour is ${colourName(paper)})` : ''}.`;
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
  } else if (m.svg) {
    const [w, h] = m.svg.mils;
    text = `An SVG ${m.svg.stated ? 'of' : 'with no size of its own, taken as its view box in px:'} ` +
      `${number(w)} × ${number(h)} mils (${mm(w)} × ${mm(h)} mm). It is drawn at the size the ` +
      'Width and the scale give, or at that size, and thresholded on its own pixel values.';
  } else {
    const kind = m.kind || 'image';
    text = `${/^(SVG|AVIF|ICO|image)$/.test(kind) ? 'An' : 'A'} ${kind} of ${number(m.width)} × ${number(m.height)} pixels, ` +
      'thresholded on its own pixel values (no colour management).';
    if (m.dpi) {
      text += ` The file says ${+m.dpi[0].toFixed(1)} pixels an inch: ` +
        `${mm((m.width * 1000) / m.dpi[0])} × ${mm((m.height * 1000) / m.dpi[1])} mm ("as the file says" under Width).`;
    }
  }
  taken.textContent = text;
  taken.hidden = false;
  const asIs = m.asIs;
  for (const id of ['level', 'otsu', 'pin-level', 'dither', 'transparent', 'target', 'unit', 'original']) {
    $(id).disabled = asIs;
  }
  if (m.otsu !== null) {
    autoLevel = m.otsu;
    if (!levelChosen) setLevel(autoLevel);
  }
  const mono = m.kind === 'BMP' && !!m.header && m.header.infosize === 40 && m.header.bitcount === 1;
  facts = { asIs, mono, dpi: m.dpi, kind: m.kind, depth: m.depth };
  lightArtwork = m.lightOnTransparent;
  $('source').textContent = m.svg ? opened.name : `${opened.name}: ${number(m.width)} × ${number(m.height)} px`;
}

let facts = {}; // how the worker took the file

// The kinds of file the command line decodes as the browser does, pixel for pixel: PNG of
// up to 8 bits a channel, GIF and BMP. (Browsers round a JPEG's pixels otherwise, and an
// SVG or WebP the command line does not read.)
const SAME_PIXELS = ['PNG', 'GIF', 'BMP'];

// The command that makes the design from the original image, with the preparation as
// options, as the core spells them, for each shell: commands()'s forms, or null where the
// command line would not read the file as the page did, or cmd would expand its name.
function originalCommand(m) {
  const name = opened.name;
  if (!SAME_PIXELS.includes(facts.kind) || facts.depth > 8 || (facts.mono && !m.asIs) ||
    safeStem(name) !== name) {
    return null;
  }
  const o = lastOptions;
  const texts = m.asIs ? preparationOf({ ...o, dither: 'none', transparent: true, target: 0, unit: 'mil' }, 127)
    : preparationOf(o, m.level);
  // A 1-bit BMP's bits are taken as they are there too: no threshold applies.
  const words = core.optionWords(texts, o.settings[0], m.asIs ? 127 : m.level)
    .filter((w) => !(m.asIs && w.startsWith('--threshold=')));
  const values = o.settings.map((t) => String(core.setting(t)));
  return commands([...words, ...optionWords(m.what, name), name, `${opened.stem}.asc`, ...values]);
}

function showOriginalCommand(forms) {
  for (const id of ['original-help', 'original-commands']) $(id).hidden = !forms;
  $('original-posix-row').hidden = !forms || forms.length < 3;
  $('original-shells').textContent = forms ? forms[0].shells : '';
  $('original-command').textContent = forms ? forms[0].text : '–';
  $('original-command-ps').textContent = forms ? forms[1].text : '–';
  $('original-command-posix').textContent = forms && forms.length > 2 ? forms[2].text : '–';
}

let autoLevel = 127;
let lightArtwork = false;

function showConverted(m) {
  const stem = opened.stem;
  // The level the threshold actually used, which an SVG learns only once it is drawn.
  if (!m.asIs && m.level !== null && !levelChosen) {
    autoLevel = m.level;
    setLevel(m.level);
  }
  // The design is its blocks until a Blob is made of them for the download.
  result = { design: m.design, bytes: m.bytes, bmp: new Uint8Array(m.bmp), settings: m.settings, stem,
    what: m.what };
  image = { width: m.width, height: m.height };
  const files = [`${stem}-1bit.bmp`, `${stem}.asc`];
  const args = [...optionWords(m.what, files[0]), ...files, ...m.values.map(String)];
  const made = madeWith(lastOptions, {
    asIs: m.asIs, mono: facts.mono, level: m.level, auto: !levelChosen, pinned: $('pin-level').checked,
    mm: $('off-unit').value === 'mm', specks: specksText(), width: widthText(m),
  });
  // The form and levels are in the command itself; the line says them too.
  const all = [...made, ...designWords(m.what, core.levelName)];
  $('made-with').textContent = all.length ? `Made with: ${all.join('; ')}.` : '';
  $('made-with').hidden = !all.length;
  // Each shell's form, with the same line above it as that shell's comment; cmd's and the
  // POSIX one shown apart when the comment tells them apart.
  const forms = commands(args);
  const posix = forms.length > 2 ? forms[2].text : forms[0].text;
  const apart = forms.length > 2 || made.length > 0;
  $('command-shells').textContent = apart ? 'cmd' : forms[0].shells;
  $('command').textContent = forms[0].text;
  $('command-ps').textContent = forms[1].text;
  $('command-posix-row').hidden = !apart;
  $('command-posix').textContent = posix;
  const said = `the page made the bitmap with: ${made.join('; ')}`;
  for (const [id, mark] of [['command-rem', 'rem'], ['command-ps-rem', '#'], ['command-posix-rem', '#']]) {
    $(id).hidden = !made.length;
    $(id).textContent = made.length ? `${mark} ${said}` : '';
  }
  showOriginalCommand(originalCommand(m));
  const s = m.values[0];
  $('size-px').textContent = `${number(m.width)} × ${number(m.height)} px`;
  $('size-board').textContent = `${number(m.width * s)} × ${number(m.height * s)} mils ` +
    `(${mm(m.width * s)} × ${mm(m.height * s)} mm)`;
  const anchor = $('anchor').value;
  if (ANCHORS[anchor]) {
    $('anchor-help').textContent = m.notes.empty ? 'Nothing is drawn, so the offsets stay as typed.'
      : `${ANCHOR_WORDS[anchor]} is at ` +
        `${core.setting(lastOptions.settings[2])}, ${core.setting(lastOptions.settings[3])} mils: ` +
        `the page passes offsets ${m.values[2]} and ${m.values[3]} for the centre of the ` +
        'bitmap\'s bottom-left pixel, as in the command below' +
        `${m.what.more.length ? ', measured on the lines of the Level above, not of the levels added' : ''}` +
        `${m.what.form === 'part' ? `. The part's origin, which PADS gives as the part's position, ` +
          `stays at that pixel's centre (${m.values[2]}, ${m.values[3]}), not at ` +
          `the ${ANCHOR_PLACES[anchor]}: the converter puts a decal's origin there, as the command line ` +
          'does, so that the design is the command\'s byte for byte' : ''}.`;
  } else {
    $('anchor-help').textContent = 'The offsets are where the centre of the bitmap\'s bottom-left pixel goes.';
  }
  const notes = [];
  const n = m.notes;
  if (opened.renamed) {
    notes.push(`The downloads are named ${stem}…, with _ for each % and !, which cmd reads as ` +
      'the marks of its variables, so that the command below works in every shell.');
  }
  if (n.specks !== undefined) {
    notes.push(`Cleaned up: ${number(n.specks)} specks removed and ${number(n.pinholes)} pinholes filled.`);
  }
  // The core says when resampling lost detail, and the scale that would have kept it.
  if (n.lost !== undefined) {
    const finest = n.finest > 0 ? ` At ${+n.finest.toFixed(2)} mils a pixel the image would keep ` +
      'every pixel of its own; the scale can go no finer than your fab\'s narrowest line ' +
      '(Finest detail, beside Width).' : '';
    notes.push(`Detail lost: resampled to ${number(m.width)} × ${number(m.height)} px, ` +
      `${Math.round(n.lost * 100)} % of the artwork's pixels come out otherwise than at the ` +
      `image's own size, so thin lines and lettering break up or vanish. Choose a smaller ` +
      `scale or a larger width.${finest}`);
  }
  if (m.items > WARN_ITEMS || m.bytes > WARN_BYTES) {
    notes.push(`This design has ${itemsText(m.items, m.what)} in ${megabytes(m.bytes)}: far more than a ` +
      'board usually wants, and slow for PADS to import. A larger scale, a smaller width, a ' +
      'plain threshold instead of dithering or a clean-up makes it smaller.');
  }
  // Where pixels meet only at a corner, the lines of a drawing as wide as the scale or
  // narrower do not touch: on copper, or on any level when asked.
  const { pitch, reach } = m.place;
  const unjoined = [{ level: m.values[1], width: m.place.width }, ...m.what.more]
    .filter((d) => isCopper(d.level) || $('check-corners').checked)
    .map((d) => ({ ...d, gap: Math.hypot(Math.abs(pitch) - reach, pitch) - Math.abs(d.width) }))
    .filter((d) => d.gap >= 0);
  if (n.corners > 0 && unjoined.length) {
    const { level, gap } = unjoined.find((d) => isCopper(d.level)) || unjoined[0];
    notes.push(`${number(n.corners)} place${n.corners === 1 ? '' : 's'} where pixels touch only at ` +
      `a corner: ${isCopper(level) ? 'on copper (level ' + level + ')' : 'on the board'} ` +
      `their lines do not touch${gap > 0 ? `, about ${gap.toFixed(1)} mils apart` : ''}: a broken ` +
      'trace. Thicken the artwork, or clean it up, if those are meant to connect.');
  }
  // A part goes to the bottom side by being flipped in PADS, which mirrors it and moves its
  // levels to the bottom side's.
  const bottom = [m.values[1], ...m.what.more.map((d) => d.level)].filter((l) => [2, 28, 29].includes(l));
  if (m.what.form === 'part' && (lastOptions.mirror || bottom.length)) {
    notes.push(`A part is put on the bottom side by flipping it in PADS, which mirrors it and moves ` +
      `its levels to the bottom side's: ${lastOptions.mirror ? 'the bitmap is mirrored here too, so ' +
      'it would read mirrored there' : `level ${bottom[0]} would come out on the top side`}. Give ` +
      'a part the top side\'s levels, unmirrored, and flip it in PADS.');
  }
  if (n.edge > 0.5 && n.fill > 0.5) {
    notes.push(`${Math.round(n.edge * 100)} % of the bitmap's edge and ${Math.round(n.fill * 100)} % ` +
      'of its area are drawn, as a background is: ' +
      `${$('invert').checked ? 'untick' : 'tick'} Invert to draw the rest instead.`);
  }
  if (notes.length) advise(notes.join(' '));
  showLegend(m.what, m.values[1], m.place.width, m.values.slice(2), m.copper);
  result.items = m.items;
  offerDownloads(true);
  sendView();
  result.seconds = m.seconds;
}

// Where each anchor puts the offsets, to follow "the"; ANCHOR_WORDS, the same to begin a
// sentence.
const ANCHOR_PLACES = {
  centre: "drawing's centre",
  'bottom-left': "drawing's bottom-left corner",
  'bottom-right': "drawing's bottom-right corner",
  'top-left': "drawing's top-left corner",
  'top-right': "drawing's top-right corner",
};
const ANCHOR_WORDS = Object.fromEntries(Object.entries(ANCHOR_PLACES).map(([k, v]) =>
  [k, k === 'centre' ? `The ${v} (the middle of its lines' extent)` : `The outer edge of the ${v}`]));

const megabytes = (b) => (b < 1e6 ? `${number(b)} bytes` : `${(b / 2 ** 20).toFixed(1)} MB`);

// How the Width came out, in words, for the line on how the bitmap was made.
function widthText(m) {
  const o = lastOptions;
  if (o.unit === 'file') return 'sized as the file says';
  if (!(o.target > 0)) return '';
  const asked = o.unit === 'mm' ? `${o.target} mm` : `${number(o.target)} mils`;
  const got = m.notes.drawn;
  return `resized to a drawing ${asked} wide${got ? ` (${number(got)} px, ${number(got * m.values[0])} mils)` : ''}`;
}

// Advice on the result shown; '' for none.
function advise(text) {
  $('advice').textContent = text;
  $('advice').hidden = !text;
}

function showPreview(m) {
  if (!result) return;
  $('items').textContent = result.what.form === 'part' ? itemsText(m.items, result.what) : number(m.items);
  $('items-both').textContent = `${number(m.counts.strokes)} as strokes, ${number(m.counts.shapes)} as filled shapes`;
  if (m.box) {
    const w = m.box[2] - m.box[0];
    const h = m.box[3] - m.box[1];
    $('extent').textContent = `${number(w)} × ${number(h)} mils (${mm(w)} × ${mm(h)} mm)`;
    $('design-note').textContent =
      `X ${number(m.box[0])} to ${number(m.box[2])}, Y ${number(m.box[1])} to ${number(m.box[3])} mils`;
    if (Math.max(w, h) > BOARD_SIDE) {
      advise([$('advice').textContent, `On the board this design is ${mm(w)} × ${mm(h)} mm, more ` +
        `than ${BOARD_SIDE / 1000} in (${mm(BOARD_SIDE)} mm) across, the long side of the 18 × 24 in ` +
        'panel most fabs make boards on: no board of theirs holds it. Check the scale, or give a ' +
        'Width.'].filter(Boolean).join(' '));
    }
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
  idle(`Ready: ${itemsText(m.items, result.what)}, ${megabytes(result.bytes)}; bitmap made in ` +
    `${took(result.seconds.prepare)}, converted in ${took(result.seconds.convert)}, the ` +
    `design drawn in ${took(m.seconds)}.`);
  go('finished');
}

function setLevel(v) {
  $('level').value = v;
  showLevel();
}

// The threshold and how it was chosen, where the designer sees it.
function showLevel() {
  $('level-value').textContent = $('level').value;
  $('level-how').textContent = !levelChosen ? "Automatic: the level Otsu's method finds for each image."
    : $('pin-level').checked ? 'Pinned: kept for every image you open.'
      : 'Set by hand for this image; a new image starts automatic again.';
}

// ---- runs ----------------------------------------------------------------------------------

let lastOptions = null; // the options of the run shown

// Clean-up size in pixels: as typed, or the area of a square as wide as typed in mils or
// mm, as the core reads --clean.
function specksPixels() {
  const v = Math.max(0, Number($('specks').value) || 0);
  const unit = $('specks-unit').value;
  if (!core) return 0;
  return Math.max(0, core.cleanPixels(unit === 'px' ? String(Math.floor(v)) : `${v}${unit}`, $('scale').value));
}

function specksText() {
  const n = specksPixels();
  const unit = $('specks-unit').value;
  if (unit === 'px') return `${number(n)} px`;
  return `${$('specks').value} ${unit === 'mm' ? 'mm' : 'mils'} square (${number(n)} px)`;
}

// What the Width and clean-up size come to at this scale, said beside them.
function sizeNotes(s) {
  const t = parseFloat($('target').value);
  const unit = $('unit').value;
  $('target').disabled = unit === 'file' || $('unit').disabled;
  let note = '';
  if (unit === 'file') note = 'The size the file states (an SVG: always, without a Width).';
  else if (t > 0 && s > 0) {
    const mils = unit === 'mm' ? t * MILS_PER_MM : t;
    note = `${unit === 'mm' ? `${t} mm = ${number(mils)} mils: ` : ''}the drawing about ` +
      `${number(Math.max(1, Math.round(mils / s)))} px across at ${s} mils a pixel.`;
  }
  $('target-read').textContent = note;
  const v = Number($('specks').value) || 0;
  const su = $('specks-unit').value;
  $('specks-read').textContent = v > 0 && su !== 'px'
    ? `${su === 'mm' ? `${v} mm = ${number(Math.round(v * MILS_PER_MM))} mils: ` : ''}areas ` +
      `under ${number(specksPixels())} px at this scale.` : '';
}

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
    specks: specksPixels(),
    anchor: $('anchor').value,
    checkCorners: $('check-corners').checked,
    design: { form: $('form').value, name: nameGiven(), rows: levelRows.map((r) => ({ ...r })),
      shapes: $('art').value === 'shapes' },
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
  let ready;
  try {
    ready = await opened.ready; // in order: runs wait for the file they are for
  } catch (e) {
    if (id === current) failed(`${opened.name} could not be read: ${e.message}. Open it again.`);
    return;
  }
  if (id !== current && !withFile) return;
  if (ready.refused) {
    if (id === current) failed(ready.refused);
    return;
  }
  const { file } = ready;
  const o = options();
  const bad = ['X offset', 'Y offset'].filter((_, i) => o.settings[2 + i] === null);
  if (bad.length) {
    failed(`${bad.join(' and ')}: not a number of mm. Type a number such as 25.4, or choose mils.`);
    return;
  }
  lastOptions = o;
  worker.postMessage(message('run', { id, file: withFile ? file : null, options: o }));
}

// A run for a setting just changed: typing and the slider's drag wait a moment for the next
// key or step, a box ticked or a choice made (an Event of type 'change') does not.
function soon(e) {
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
  timer = setTimeout(() => start(false), e && e.type === 'change' ? 0 : 60);
}

// What the worker needs for a file: the file itself, and for an SVG the size it states
// and the image, which this thread draws at each size a run asks for (a worker cannot
// draw an SVG).
async function prepareFile(name, blob) {
  const first = new Uint8Array(await blob.slice(0, 4096).arrayBuffer());
  const head = new TextDecoder().decode(first);
  if (!/<svg[\s>]/.test(head)) return { file: { name, blob, svg: null }, svgImage: null };
  const url = URL.createObjectURL(new Blob([blob], { type: 'image/svg+xml' }));
  let root = null;
  try {
    const text = await blob.text();
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    root = doc.documentElement;
    const broken = doc.getElementsByTagName('parsererror')[0];
    if (broken) root = broken;
    const img = new Image();
    img.src = url;
    await img.decode();
    const size = root && root.localName === 'svg'
      ? svgSize(root.getAttribute('width'), root.getAttribute('height'), root.getAttribute('viewBox')) : null;
    // Without a view box or a size: as the browser lays it out, in px.
    const px = [img.naturalWidth || 300, img.naturalHeight || 150];
    const svg = size || { mils: px.map((v) => (1000 * v) / 96), unit: 'px', stated: false };
    return { file: { name, blob, svg }, svgImage: img, svgUrl: url };
  } catch (e) {
    URL.revokeObjectURL(url);
    // Another kind of image with "<svg" in its first bytes is the worker's to decode.
    const refused = kindOf(first) ? null : svgRefusal(name, root);
    return { file: { name, blob, svg: null }, svgImage: null, refused };
  }
}

// Why the browser could not draw an SVG, from what its parser made of it (`root`: the
// document's root, or the parser's error where the XML is broken).
function svgRefusal(name, root) {
  const again = 'Save it again from the program that made it, or open another file.';
  if (root && root.localName === 'parsererror') {
    // Chromium and Safari say "line N at column M: what" in a div of the error, between
    // headings of their own; Firefox "Line Number N, Column M" in the error's own text.
    const said = (root.querySelector('div') || root).textContent;
    const at = /line (\d+) at column (\d+): ([^\n]*)/.exec(said) || /Line Number (\d+), Column (\d+)/.exec(said);
    return `${name} is an SVG, but a damaged one: its XML is cut short or broken` +
      `${at ? ` at line ${at[1]}, column ${at[2]}${at[3] ? ` (${at[3].trim()})` : ''}` : ''}. ${again}`;
  }
  if (root && root.localName === 'svg' && root.namespaceURI !== 'http://www.w3.org/2000/svg') {
    return `${name} is an SVG whose <svg> element lacks xmlns="http://www.w3.org/2000/svg", ` +
      'without which a browser does not draw it as an image: add it to the <svg> element in a ' +
      `text editor, or save the file again from the program that made it.`;
  }
  return `${name} is an SVG, but the browser could not draw it: it is damaged, or holds ` +
    `nothing an image can show. ${again}`;
}

// The open SVG drawn at w x h, for the worker: drawn at that size, never enlarged from a
// smaller drawing, without colour management; null when the browser cannot.
async function rasterize(id, w, h) {
  let bitmap = null;
  try {
    const { svgImage } = await opened.ready;
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext('2d').drawImage(svgImage, 0, 0, w, h);
    bitmap = await createImageBitmap(canvas, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (e) {
    bitmap = null;
  }
  worker.postMessage(message('raster', { id, bitmap }), bitmap ? [bitmap] : []);
}

function open(name, blob) {
  if (opened) opened.ready.then((r) => r.svgUrl && URL.revokeObjectURL(r.svgUrl));
  // Named so that every shell can quote the names the command shows.
  const stem = safeStem(name.replace(/\.[^.]*$/, '')) || 'design';
  opened = { name, stem, blob, ready: prepareFile(name, blob),
    renamed: stem !== (name.replace(/\.[^.]*$/, '') || 'design') };
  // A new image's threshold is automatic unless pinned.
  if (!$('pin-level').checked) levelChosen = false;
  showLevel();
  $('hint').hidden = true;
  $('source').textContent = name;
  $('taken').hidden = true;
  // Until the worker says how it takes the file, every control is offered.
  for (const id of ['level', 'otsu', 'pin-level', 'dither', 'transparent', 'target', 'unit', 'original']) {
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
    const m = message('view', { view: { ...v, dpr: dpr() }, sizes: sizes(), original: $('original').checked });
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

// The bitmap's preview shows the image it was made from instead, turned, mirrored and
// resized as the bitmap, in step with it.
function showOriginal() {
  const on = $('original').checked && !!opened;
  $('bitmap-caption').textContent = on ? 'Original, as the threshold reads it (grey), prepared as the bitmap'
    : '1-bit bitmap';
  sendView();
}

// ---- settings kept between visits ------------------------------------------------------

function save() {
  const kept = { levelChosen };
  for (const id of CHECKS) kept[id] = $(id).checked;
  for (const id of FIELDS) kept[id] = $(id).value;
  kept.levels = levelRows;
  try {
    localStorage.setItem(STORE, JSON.stringify(kept));
  } catch (e) {
    // Storage off or full: the settings last for this visit only.
  }
}

// What each kept input may hold: its own choices, a number within its bounds, any text.
function schema() {
  const out = {};
  const label = (id) => {
    const l = document.querySelector(`label[for="${id}"]`) || $(id).closest('label');
    return (l ? l.textContent : id).replace(/\s+/g, ' ').trim();
  };
  for (const id of CHECKS) out[id] = { kind: 'check', label: label(id) };
  for (const id of FIELDS) {
    const e = $(id);
    if (e.tagName === 'SELECT') {
      out[id] = { kind: 'choice', choices: [...e.options].map((o) => o.value), label: label(id) };
    } else if (e.type === 'number' || e.type === 'range') {
      out[id] = { kind: 'number', min: e.min === '' ? undefined : Number(e.min),
        max: e.max === '' ? undefined : Number(e.max), required: e.type === 'range', label: label(id) };
    } else out[id] = { kind: 'text', label: label(id) };
  }
  const text = (v) => typeof v === 'string';
  out.levels = {
    kind: 'list', label: 'Level added',
    item: (r) => !!r && typeof r === 'object' && [...OFFERED.map(String), 'other'].includes(r.level) &&
      MODES.includes(r.mode) && text(r.other) && text(r.value),
  };
  return out;
}

function restore(kept) {
  const { values, rejected } = validKept(kept, schema());
  for (const id of CHECKS) if (id in values) $(id).checked = values[id];
  for (const id of FIELDS) if (id in values) $(id).value = values[id];
  levelRows = (values.levels || []).map(({ level, other, mode, value }) => ({ level, other, mode, value }));
  renderLevels();
  levelChosen = kept.levelChosen === true && $('pin-level').checked;
  showLevel();
  const note = $('kept-note');
  note.hidden = !rejected.length;
  note.textContent = rejected.length ? `Kept settings this page does not know were reset to their ` +
    `defaults: ${rejected.map(([l, v]) => `${l} ${v}`).join('; ')}.` : '';
}

function load() {
  for (const id of CHECKS) defaults[id] = $(id).checked;
  for (const id of FIELDS) defaults[id] = $(id).value;
  defaults.levels = [];
  try {
    const kept = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (kept && typeof kept === 'object') restore(kept);
  } catch (e) {
    // Nothing usable kept: the defaults stand.
  }
}

// ---- downloads -----------------------------------------------------------------------------

function download(bytes, filename, type) {
  let url;
  try {
    url = URL.createObjectURL(new Blob([bytes], { type }));
  } catch (e) {
    advise(`The browser could not hold ${filename} to save it (${e.message}). Close other ` +
      'tabs and try again, or choose a larger scale or a smaller width for a smaller design.');
    return;
  }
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
  showLevel();
  soon();
});
$('otsu').addEventListener('click', () => {
  levelChosen = false;
  $('pin-level').checked = false;
  setLevel(autoLevel);
  soon();
});
$('pin-level').addEventListener('change', () => {
  if ($('pin-level').checked) levelChosen = true;
  showLevel();
  save();
});
for (const id of [...CHECKS, 'dither', 'unit', 'rotate', 'anchor', 'specks-unit', 'off-unit', 'form', 'art']) {
  if (id !== 'take-mono' && id !== 'pin-level') $(id).addEventListener('change', soon);
}
// The name matters to the part form only.
$('part-name').addEventListener('input', (e) => {
  if ($('form').value === 'part') soon(e);
  else {
    readBack();
    save();
  }
});
$('add-level').addEventListener('click', () => {
  levelRows.push(newRow());
  renderLevels(`lv-${levelRows.length - 1}-level`);
  soon({ type: 'change' });
});
// Copper with its solder-mask opening, in one click: the Level set to top copper and the
// top solder mask added, 2 mils wider each side than the copper (a common expansion; the
// fab says its own).
$('preset-mask').addEventListener('click', () => {
  $('layer').value = '1';
  levelRows = [{ level: '21', other: '', mode: 'expansion', value: '2' }];
  renderLevels('lv-0-value');
  soon({ type: 'change' });
});
for (const id of ['target', 'specks', 'scale', 'layer', 'xoff', 'yoff']) $(id).addEventListener('input', soon);
// Taking a BMP as it is or not is a new reading of the same file.
$('take-mono').addEventListener('change', () => {
  save();
  if (opened) open(opened.name, opened.blob);
});
$('original').addEventListener('change', showOriginal);
$('get-asc').addEventListener('click', () => {
  if (!result) return;
  // One Blob of the blocks, made once: the browser keeps it, not this page's memory.
  try {
    if (Array.isArray(result.design)) result.design = new Blob(result.design, { type: 'text/plain' });
  } catch (e) {
    advise(`The browser could not hold the design to save it (${e.message}). Close other tabs ` +
      'and try again, or choose a larger scale or a smaller width for a smaller design.');
    return;
  }
  download(result.design, `${result.stem}.asc`, 'text/plain');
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
  $('kept-note').hidden = true;
  if (opened) open(opened.name, opened.blob);
  else readBack();
});
// The finest detail the fab can make: its narrowest line as the scale.
$('finest').addEventListener('click', () => {
  const v = Math.round(Number($('fab-line').value));
  if (!(v >= 1)) {
    $('fab-line').focus();
    return;
  }
  $('scale').value = String(v);
  $('scale').dispatchEvent(new Event('input', { bubbles: true }));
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

// Settings first in the Tab order where they are shown first, beside the previews; after
// the result where they come after it. On a phone the image's own settings (threshold,
// Width) stand between the previews and the result, which they change, rather than a few
// screens below both.
const wide = matchMedia('(min-width: 1100px)');
const phone = matchMedia('(max-width: 699px)');
function order() {
  const main = document.querySelector('main');
  if (wide.matches) main.prepend($('controls'));
  else main.append($('controls'));
  if (phone.matches) $('result').before($('settings-image'));
  else $('controls').prepend($('settings-image'));
}
wide.addEventListener('change', order);
phone.addEventListener('change', order);
order();

load();
startWorker();
createRastlin().then((Module) => {
  core = rastlinSession(Module);
  renderLevels(); // the levels' names are the core's
  readBack();
});
