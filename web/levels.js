// The design's form and its levels as the page offers them: PADS's default level numbers,
// the drawings the rows of extra levels come to and the command line's options for them.
// The levels' names and colours are the core's (core.js's levelName and levelColours).

// The short list a row of the page offers, in this order, before "any number".
export const OFFERED = [1, 21, 26, 2, 28, 29];
export const MODES = ['scale', 'width', 'expansion'];
const MOST = 32767; // the command line takes levels and widths from 0 to this

// The copper levels of a two-layer design by the default numbering: where lines that meet
// only at a corner are a broken trace.
export const isCopper = (level) => level === 1 || level === 2;

// A whole number of 0 to 32767 as typed, or null: what --level takes (leading and trailing
// blanks aside, which the page drops before the command shows the number).
function whole(text) {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const v = Number(text);
  return v <= MOST ? v : null;
}

// A row as the page keeps it: { level: one of OFFERED as text, or 'other'; other: the
// number typed for 'other'; mode: 'scale' (lines as wide as the scale), 'width' (value mils
// wide) or 'expansion' (the scale plus twice value mils); value: as typed }. Returns
// { level, width, words, how, problem }: the drawing, the words --level takes for it, how
// its width came about in words, and what is wrong with the row instead ('' when nothing
// is). `scale` is the scale as the core reads it.
export function drawingOf(row, scale) {
  const level = row.level === 'other' ? whole(row.other) : Number(row.level);
  if (level === null) {
    return { problem: `“${row.other}” is no level number: a whole number from 0 to ${MOST}` };
  }
  if (row.mode === 'scale') {
    return { level, width: scale, words: ['--level', String(level)], how: 'as wide as the scale', problem: '' };
  }
  let width;
  let how = '';
  if (row.mode === 'width') {
    width = whole(row.value);
    if (width === null) return { level, problem: `“${row.value}” is no width: whole mils from 0 to ${MOST}` };
  } else {
    if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(row.value)) {
      return { level, problem: `“${row.value}” is no expansion: a number of mils` };
    }
    const e = Number(row.value);
    const w = scale + 2 * e;
    width = Math.round(w);
    if (Math.abs(w - width) > 1e-9) {
      return { level, problem: `${scale} + 2 × ${e} = ${+w.toFixed(6)} mils: lines are whole mils wide` };
    }
    if (width < 0 || width > MOST) {
      return { level, problem: `${scale} + 2 × ${e} = ${width} mils: a width is from 0 to ${MOST} mils` };
    }
    how = `the scale + 2 × ${e} mils`;
  }
  return { level, width, words: ['--level', `${level}:${width}`], how, problem: '' };
}

// The text the part is named after when no name is given: what the command line takes
// from its output file's name `stem`.asc: the name after any folder, without its extension
// unless nothing else is left. A name that holds a backslash is one of Linux or macOS,
// where the backslash parts no folders.
export const nameAfter = (stem) => stem.replace(/^.*\//, '') || '.asc';

// The command line's options for the design: --part=NAME (NAME as the core makes it, which
// every shell takes as it is), --level for each drawing more, --shapes for filled shapes,
// and -- where the first file
// name would otherwise read as an option. None for loose lines on the settings' level
// alone: the six arguments as before.
export function optionWords({ form, name, more, shapes = false }, firstFile) {
  const out = [];
  if (form === 'part') out.push(`--part=${name}`);
  for (const d of more) out.push(...d.words);
  if (shapes) out.push('--shapes');
  if (out.length && firstFile.startsWith('--')) out.push('--');
  return out;
}

// The order the preview paints the drawings in, [index]: the widest first, so that each
// narrower drawing shows on top of a wider one, and of two as wide the first given on top.
export function paintOrder(widths) {
  return widths.map((w, i) => i).sort((a, b) => Math.abs(widths[b]) - Math.abs(widths[a]) || b - a);
}

// The design's form and levels in words, for the line saying how the design was made, the
// levels named by `levelName` (core.js's); none for loose lines on the settings' level
// alone.
export function designWords({ form, name, more, shapes = false }, levelName) {
  const out = [];
  if (form === 'part') out.push(`one part, ${name}`);
  if (shapes) out.push('filled shapes');
  for (const d of more) {
    const called = levelName(d.level);
    out.push(`also on level ${d.level}${called ? ` (${called})` : ''}, ${d.width} mils wide` +
      `${d.how ? ` (${d.how})` : ''}`);
  }
  return out;
}
