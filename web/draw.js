// Drawing the previews into pixel buffers: the 1-bit bitmap from its bytes, laid out as the
// core reads them (core.js's inspect), and the design from the core's runs placed as the
// core places them (core.js's trace and placement). No DOM: the worker hands the buffers
// to its canvases, the node tests read them.
import { paintOrder } from './levels.js';

const POPCOUNT = Uint8Array.from({ length: 256 }, (_, v) => {
  let n = 0;
  for (let b = v; b; b >>= 1) n += b & 1;
  return n;
});

// A 1-bit bitmap into px, cw x ch canvas pixels as 32-bit words. `bits` is the file's bytes
// and the core's layout of them: `rows` rows of `rowbytes` bytes from `rowstart`, bottom
// row first unless `topdown`, `pixels` pixels a row, the first in the high bit. The view
// puts bitmap point (bx, by), top row 0, at ((bx - cx) * k + cw / 2, (by - cy) * k + ch / 2).
// Shrunk, each canvas pixel gets the share of set pixels under it: no moire, no lost lines.
// colours: 257 words from paper (none set) to ink (all set).
export function renderBitmap({ bytes, rowstart, rowbytes, rows, pixels, topdown }, { k, cx, cy },
  px, cw, ch, colours, outside) {
  px.fill(outside);
  const width = pixels;
  const height = rows;
  if (!width || !height) return;
  const rowAt = (by) => rowstart + (topdown ? by : height - 1 - by) * rowbytes;
  if (k >= 1) {
    const col = new Int32Array(cw);
    for (let x = 0; x < cw; x++) col[x] = Math.floor((x + 0.5 - cw / 2) / k + cx);
    for (let y = 0; y < ch; y++) {
      const by = Math.floor((y + 0.5 - ch / 2) / k + cy);
      if (by < 0 || by >= height) continue;
      const row = rowAt(by);
      for (let x = 0; x < cw; x++) {
        const bx = col[x];
        if (bx >= 0 && bx < width) {
          px[y * cw + x] = colours[(bytes[row + (bx >> 3)] >> (7 - (bx & 7))) & 1 ? 256 : 0];
        }
      }
    }
    return;
  }
  // Each bitmap pixel counts toward the canvas pixel its centre falls in: one pass over
  // the bytes in view, a whole byte at a time where its pixels share a canvas pixel.
  const column = (bx) => Math.min(cw - 1, Math.max(0, Math.floor((bx + 0.5 - cx) * k + cw / 2)));
  const bx0 = Math.max(0, Math.ceil(cx - cw / 2 / k - 0.5));
  const bx1 = Math.min(width, Math.ceil(cx + cw / 2 / k - 0.5));
  const by0 = Math.max(0, Math.ceil(cy - ch / 2 / k - 0.5));
  const by1 = Math.min(height, Math.ceil(cy + ch / 2 / k - 0.5));
  if (bx1 <= bx0 || by1 <= by0) return;
  const across = new Int32Array(cw);
  for (let bx = bx0; bx < bx1; bx++) across[column(bx)]++;
  const j0 = bx0 >> 3;
  const j1 = (bx1 - 1) >> 3;
  const whole = new Int32Array(j1 - j0 + 1); // the byte's canvas column, or -1: bit by bit
  for (let j = j0; j <= j1; j++) {
    const a = j * 8;
    whole[j - j0] = a >= bx0 && a + 7 < bx1 && column(a) === column(a + 7) ? column(a) : -1;
  }
  const sum = new Int32Array(cw);
  let line = -1;
  let count = 0; // bitmap rows in the canvas row
  const flush = () => {
    if (line < 0) return;
    for (let x = 0; x < cw; x++) {
      const area = across[x] * count;
      if (area > 0) px[line * cw + x] = colours[Math.round((256 * sum[x]) / area)];
    }
    sum.fill(0);
  };
  for (let by = by0; by < by1; by++) {
    const y = Math.min(ch - 1, Math.max(0, Math.floor((by + 0.5 - cy) * k + ch / 2)));
    if (y !== line) {
      flush();
      line = y;
      count = 0;
    }
    count++;
    sumRow(bytes, rowAt(by), j0, j1, whole, sum, bx0, bx1, column);
  }
  flush();
}

// One row's set pixels added to the canvas columns they fall in, a call a row so that the
// engine compiles it early (as packRow).
function sumRow(bytes, row, j0, j1, whole, sum, bx0, bx1, column) {
  for (let j = j0; j <= j1; j++) {
    const b = bytes[row + j];
    if (b === 0) continue;
    const c = whole[j - j0];
    if (c >= 0) {
      sum[c] += POPCOUNT[b];
      continue;
    }
    for (let bit = 0; bit < 8; bit++) {
      const bx = j * 8 + bit;
      if (bx >= bx0 && bx < bx1 && (b >> (7 - bit)) & 1) sum[column(bx)]++;
    }
  }
}

// A run's line lies from (x + pitch * column, y + pitch * row) to pitch * (length - 1) +
// reach mils right of it, `width` wide, as core.js's placement() says; the extent of them
// all is core.js's extent().

// Canvas pixels (cw x ch, one byte each) that some line of `runs` touches, placed as
// `placement` says, for board point (X, Y) at (ax + X * k, ay - Y * k): each stroke's own
// rows and columns are filled whole, so strokes that meet on the board meet on the canvas,
// however small (no moire), and a stroke wide enough shows its round ends.
export function renderDesign(runs, place, map, cover, cw, ch) {
  cover.fill(0);
  strokes(runs, place, map, cover, cw, ch, 1);
}

// The drawings of a design, every one the same runs at its own width (`widths`, the
// settings' own first), into `cover` as renderDesign does, each canvas pixel holding 1 +
// the index of the drawing on top there (0: none): painted in paintOrder(), a drawing as
// wide as one before it left out, since that one covers it exactly.
export function renderDrawings(runs, place, widths, map, cover, cw, ch) {
  cover.fill(0);
  const order = paintOrder(widths);
  order.forEach((i, n) => {
    if (order.slice(n + 1).some((j) => Math.abs(widths[j]) === Math.abs(widths[i]))) return;
    strokes(runs, { ...place, width: widths[i] }, map, cover, cw, ch, i + 1);
  });
}

function strokes(runs, { x, y, pitch, width, reach }, { ax, ay, k }, cover, cw, ch, mark) {
  const h = (Math.abs(width) / 2) * k;
  for (let i = 0; i < runs.length; i += 3) {
    let xa = ax + (x + pitch * runs[i + 1]) * k;
    let xb = xa + (pitch * (runs[i + 2] - 1) + reach) * k;
    if (xa > xb) [xa, xb] = [xb, xa];
    if (xb + h < 0 || xa - h > cw) continue;
    const ya = ay - (y + pitch * runs[i]) * k;
    if (ya + h < 0 || ya - h > ch) continue;
    const top = Math.floor(ya - h);
    if (top >= 0 && ya + h <= top + 1) {
      // Within one canvas row, as most strokes are zoomed out: its span, the round ends
      // reaching h either side.
      const a = Math.max(0, Math.floor(xa - h));
      const b = Math.min(cw - 1, Math.max(a, Math.ceil(xb + h) - 1));
      const row = top * cw;
      if (b - a < 8) for (let j = row + a; j <= row + b; j++) cover[j] = mark;
      else cover.fill(mark, row + a, row + b + 1);
      continue;
    }
    strokeRows(cover, cw, ch, xa, xb, ya, h, mark);
  }
}

// One level stroke from xa to xb on canvas row ya, h canvas pixels either side, with round
// ends; a function of its own so that the engine compiles the hot loop early.
function strokeRows(cover, cw, ch, xa, xb, ya, h, mark) {
  const top = Math.max(0, Math.floor(ya - h));
  const bottom = Math.min(ch - 1, Math.max(top, Math.ceil(ya + h) - 1));
  for (let r = top; r <= bottom; r++) {
    const dy = ya < r ? r - ya : ya > r + 1 ? ya - r - 1 : 0;
    const half = dy < h ? Math.sqrt(h * h - dy * dy) : 0;
    const a = Math.max(0, Math.floor(xa - half));
    const b = Math.min(cw - 1, Math.max(a, Math.ceil(xb + half) - 1));
    if (a < cw && b >= 0) cover.fill(mark, r * cw + a, r * cw + b + 1);
  }
}

// A length for a scale bar near `wanted` mils: 1, 2 or 5 times a power of ten.
export function barLength(wanted) {
  const p = Math.pow(10, Math.floor(Math.log10(Math.max(wanted, 1e-6))));
  for (const m of [1, 2, 5, 10]) if (m * p >= wanted) return m * p;
  return 10 * p;
}

// A scale bar in mils and mm, and the board's origin as a cross above it, on the 2D context g of
// canvas c, for board point (X, Y) at (ax + X * k, ay - Y * k).
export function marks(g, c, { k, ax, ay }, dpr, cross, ink, back) {
  const d = dpr || 1;
  g.save();
  g.lineWidth = Math.max(1, d);
  if (k > 0 && Number.isFinite(k)) {
    const mils = barLength((90 * d) / k);
    const w = mils * k;
    const x = 10 * d;
    const y = c.height - 12 * d;
    g.font = `${11 * d}px system-ui, sans-serif`;
    const mm = mils * 0.0254;
    const mmText = mm >= 1 ? mm.toFixed(mm >= 10 ? 0 : 1) : mm.toPrecision(2);
    const label = `${mils.toLocaleString('en-US')} mil = ${mmText} mm`;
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
  // The cross last, above the bar's backing.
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
  g.restore();
}

// The image the bitmap was made from, in grey as the threshold reads it (luminance over
// white by its opacity), drawn in step with the bitmap's view (as renderBitmap). `frame`
// says where each bitmap pixel came from: { image, rect, map } with map as placeMap()
// gives it for the bitmap of width x height pixels.
export function renderOriginal({ image, rect, map }, width, height, { k, cx, cy }, px, cw, ch, outside) {
  px.fill(outside);
  const { ax, bx, cx: mx, ay, by, cy: my } = map;
  // Each read of a plane the core keeps is a fresh view of its memory: read once here.
  const { lum, alpha } = image;
  const col = new Int32Array(cw);
  for (let x = 0; x < cw; x++) col[x] = Math.floor((x + 0.5 - cw / 2) / k + cx);
  for (let y = 0; y < ch; y++) {
    const Y = Math.floor((y + 0.5 - ch / 2) / k + cy);
    if (Y < 0 || Y >= height) continue;
    const dy = Y - ay;
    for (let x = 0; x < cw; x++) {
      const X = col[x];
      if (X < 0 || X >= width) continue;
      const dx = X - ax;
      const i = (rect.y + mx * dx + my * dy) * image.width + rect.x + bx * dx + by * dy;
      const v = 255 - ((((255 - lum[i]) * alpha[i] + 127) / 255) | 0);
      px[y * cw + x] = (0xff000000 | (v << 16) | (v << 8) | v) >>> 0;
    }
  }
}

// The core's shapes (core.js's traceShapes: ring counts, corner counts, then corners on
// the pixels' edges) into `cover` as renderDrawings puts the runs there: each drawing's
// shapes filled even-odd, grown by the drawing's pen, (width - pitch) / 2 mils all round
// (as a square where PADS's pen is round), the widest first. `at` is where edge 0 lies on
// the board, { x, y } (core.js's shapeAt), and `pitch` the scale.
export function renderShapes(shapes, at, pitch, widths, map, cover, cw, ch) {
  cover.fill(0);
  const { ax, ay, k } = map;
  // The vertical edges' crossings of each canvas row's centre line, by row.
  const rows = Array.from({ length: ch }, () => []);
  for (const w of shapes) {
    let c = 1 + w[0];
    for (let r = 0; r < w[0]; r++) {
      const n = w[1 + r];
      for (let i = 0; i < n; i++) {
        const a = c + 2 * i;
        const b = c + 2 * ((i + 1) % n);
        if (w[a] !== w[b]) continue; // along a row edge: no crossing
        const x = ax + (at.x + pitch * w[a]) * k;
        const ya = ay - (at.y + pitch * w[a + 1]) * k;
        const yb = ay - (at.y + pitch * w[b + 1]) * k;
        const top = Math.max(0, Math.ceil(Math.min(ya, yb) - 0.5));
        const bottom = Math.min(ch - 1, Math.ceil(Math.max(ya, yb) - 0.5) - 1);
        for (let y = top; y <= bottom; y++) rows[y].push(x);
      }
      c += 2 * n;
    }
  }
  const mask = new Uint8Array(cw * ch);
  for (let y = 0; y < ch; y++) {
    const xs = rows[y].sort((p, q) => p - q);
    for (let i = 0; i + 1 < xs.length; i += 2) {
      const a = Math.max(0, Math.ceil(xs[i] - 0.5));
      const b = Math.min(cw, Math.ceil(xs[i + 1] - 0.5));
      if (b > a) mask.fill(1, y * cw + a, y * cw + b);
    }
  }
  for (const i of paintOrder(widths)) {
    const grow = Math.round((Math.max(0, widths[i] - pitch) / 2) * k);
    const m = grow > 0 ? dilate(mask, cw, ch, grow) : mask;
    for (let j = 0; j < m.length; j++) if (m[j]) cover[j] = i + 1;
  }
}

// `mask` grown by `r` canvas pixels each way: a square's reach, rows then columns.
function dilate(mask, cw, ch, r) {
  const across = new Uint8Array(mask.length);
  for (let y = 0; y < ch; y++) {
    let last = -Infinity; // the last set pixel seen from the left
    for (let x = 0; x < cw + r; x++) {
      if (x < cw && mask[y * cw + x]) last = x;
      const to = x - r;
      if (to >= 0 && to < cw) {
        // set if a set pixel lies within r either side: one seen up to x, from to - r on
        across[y * cw + to] = last >= to - r ? 1 : 0;
      }
    }
  }
  const out = new Uint8Array(mask.length);
  for (let x = 0; x < cw; x++) {
    let last = -Infinity;
    for (let y = 0; y < ch + r; y++) {
      if (y < ch && across[y * cw + x]) last = y;
      const to = y - r;
      if (to >= 0 && to < ch) out[to * cw + x] = last >= to - r ? 1 : 0;
    }
  }
  return out;
}
