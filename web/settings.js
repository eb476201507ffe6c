// The four settings as the core reads them, said for the designer.

// A note for a setting whose text the core reads as another number than it says, or ''.
// `core` is a core session: it alone knows how a text reads and what a setting holds.
export function readNote(text, core) {
  const v = core.setting(text);
  if (String(v) === text.trim()) return '';
  let note = `“${text}” is read as ${v}`;
  // A plain whole number the setting cannot hold comes out as another.
  if (/^\s*[-+]?\d+\s*$/.test(text) && BigInt(text.trim()) !== BigInt(v)) {
    note += ' (beyond what a setting holds, so it wraps round)';
  }
  return note;
}

// Kept settings checked against what each input takes, so that a value from another
// version of the page (a method it no longer has, say) is not used unseen. `schema`: for
// each input id, { kind: 'check' | 'choice' | 'number' | 'text' | 'list', choices, min, max,
// label, item }; a list is an array of entries each of which item(entry) accepts, and an
// entry it does not is dropped alone, named by its place. Returns { values: the usable
// ones by id, rejected: [label, value as kept] of the rest }.
export function validKept(kept, schema) {
  const values = {};
  const rejected = [];
  for (const [id, s] of Object.entries(schema)) {
    if (!(id in kept)) continue;
    const v = kept[id];
    if (s.kind === 'list') {
      if (!Array.isArray(v)) {
        rejected.push([s.label, JSON.stringify(v)]);
        continue;
      }
      values[id] = v.filter((entry, i) => s.item(entry) || !rejected.push([`${s.label} ${i + 1}`, JSON.stringify(entry)]));
      continue;
    }
    const ok = s.kind === 'check' ? typeof v === 'boolean'
      : s.kind === 'choice' ? typeof v === 'string' && s.choices.includes(v)
        : s.kind === 'number' ? typeof v === 'string' && (v.trim() === '' ? !s.required
          : Number.isFinite(Number(v)) && Number(v) >= (s.min ?? -Infinity) && Number(v) <= (s.max ?? Infinity))
          : typeof v === 'string';
    if (ok) values[id] = v;
    else rejected.push([s.label, JSON.stringify(v)]);
  }
  return { values, rejected };
}

// A length typed in mm as the whole mils that reach the core, or null for a text that is
// no number.
export function mmToMils(text) {
  if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(text)) return null;
  return Math.round(Number(text) * (1 / 0.0254));
}

const TURNS = { 90: 'turned 90° clockwise', 180: 'turned 180°', 270: 'turned 90° anticlockwise' };
const PLACES = {
  centre: "the drawing's centre at the offsets", 'bottom-left': "the drawing's bottom-left corner at the offsets",
  'bottom-right': "the drawing's bottom-right corner at the offsets",
  'top-left': "the drawing's top-left corner at the offsets", 'top-right': "the drawing's top-right corner at the offsets",
};

// Every way the bitmap was made that differs from the page's defaults, in words: the job's
// options, and facts of the run ({ level, auto, pinned, asIs, mm offsets, specks text,
// width text }).
export function madeWith(o, facts) {
  const out = [];
  if (facts.asIs) {
    if (o.invert) out.push('every bit inverted');
  } else {
    if (!o.takeMono && facts.mono) out.push('a 1-bit BMP thresholded like any image');
    if (o.dither === 'ordered') out.push('ordered dither');
    if (o.dither === 'diffusion') out.push('error diffusion');
    if (!facts.auto) out.push(`threshold ${facts.level} ${facts.pinned ? 'pinned' : 'set by hand'}`);
    if (o.invert) out.push('inverted: the light parts drawn');
    if (!o.transparent) out.push('transparent pixels counted by their colour');
    if (facts.width) out.push(facts.width);
  }
  if (TURNS[o.rotate]) out.push(TURNS[o.rotate]);
  if (o.mirror) out.push('mirrored');
  if (o.trim) out.push('blank margins trimmed');
  if (o.specks > 1) out.push(`cleaned up: areas under ${facts.specks}`);
  if (PLACES[o.anchor]) out.push(PLACES[o.anchor]);
  if (facts.mm) out.push('offsets typed in mm');
  return out;
}
