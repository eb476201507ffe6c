// Image to 1-bit bitmap, and the design back to strokes: the page's own arithmetic, kept
// free of the DOM so that the worker and the node tests can use it.
'use strict';

// The core's reading of a setting (atoi, modulo 65536), for the sizes the page shows
// before the core has run; the node tests hold it to the core's own.
function readSetting(text) {
  let i = 0;
  while (text[i] === ' ' || text[i] === '\t') i++;
  const negative = text[i] === '-';
  if (text[i] === '+' || text[i] === '-') i++;
  let value = 0;
  for (; i < text.length && text[i] >= '0' && text[i] <= '9'; i++) {
    value = (value * 10 + (text.charCodeAt(i) - 48)) & 0xffff;
  }
  if (negative) value = (0x10000 - value) & 0xffff;
  return value >= 0x8000 ? value - 0x10000 : value;
}

// Luminance 0..255 (weights summing to 256, so a grey keeps its value) and whether the
// pixel is opaque enough to count.
function luminance(rgba) {
  const n = rgba.length >> 2;
  const lum = new Uint8Array(n);
  const opaque = new Uint8Array(n);
  for (let i = 0, j = 0; i < n; i++, j += 4) {
    lum[i] = (77 * rgba[j] + 150 * rgba[j + 1] + 29 * rgba[j + 2] + 128) >> 8;
    opaque[i] = rgba[j + 3] >= 128 ? 1 : 0;
  }
  return { lum, opaque };
}

// Otsu's method over the pixels that count: the level t that best splits them into
// luminance <= t and > t. A single-tone image has no split; it gets the middle.
function otsu(lum, opaque) {
  const hist = new Float64Array(256);
  for (let i = 0; i < lum.length; i++) if (!opaque || opaque[i]) hist[lum[i]]++;
  let total = 0;
  let sum = 0;
  for (let v = 0; v < 256; v++) {
    total += hist[v];
    sum += v * hist[v];
  }
  let best = -1;
  let level = 127;
  let w0 = 0;
  let sum0 = 0;
  for (let t = 0; t < 255; t++) {
    w0 += hist[t];
    sum0 += t * hist[t];
    const w1 = total - w0;
    if (w0 === 0 || w1 === 0) continue;
    const d = sum0 / w0 - (sum - sum0) / w1;
    const between = w0 * w1 * d * d;
    if (between > best) {
      best = between;
      level = t;
    }
  }
  return level;
}

// Set pixels, one byte each, top row first: dark (luminance <= threshold) ones, or the
// light ones when inverted; pixels that do not count are background either way.
function threshold(lum, opaque, level, invert, transparentIsBackground) {
  const set = new Uint8Array(lum.length);
  for (let i = 0; i < lum.length; i++) {
    const dark = lum[i] <= level;
    set[i] = (dark !== invert) && (!transparentIsBackground || opaque[i]) ? 1 : 0;
  }
  return set;
}

// The classic bitmap the core reads: 40-byte info header, 1 bit per pixel, bottom row
// first, two palette entries (0 white, 1 black), set pixels as 1. bfSize is exact, since
// the core shares it among the rows. scale (mils per pixel) gives the resolution field.
function encodeBmp(set, width, height, scale) {
  const stride = ((width + 31) >>> 5) * 4;
  const offset = 14 + 40 + 8;
  const size = offset + stride * height;
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  bytes[0] = 0x42;
  bytes[1] = 0x4d;
  view.setUint32(2, size, true);
  view.setUint32(10, offset, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 1, true);
  view.setUint32(34, stride * height, true);
  const perMetre = scale > 0 ? Math.round(1e6 / 25.4 / scale) : 0;
  view.setInt32(38, perMetre, true);
  view.setInt32(42, perMetre, true);
  view.setUint32(46, 2, true);
  view.setUint32(50, 2, true);
  bytes.set([255, 255, 255, 0, 0, 0, 0, 0], 54);
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * stride;
    const src = y * width;
    for (let x = 0; x < width; x++) {
      if (set[src + x]) bytes[row + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return bytes;
}

// A classic 1-bit bitmap's header, or null: such a file is taken as it is.
function classicMono(bytes) {
  if (bytes.length < 30 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(14, true) !== 40 || view.getUint16(28, true) !== 1) return null;
  return bytes.length >= 54
    ? { width: view.getInt32(18, true), height: view.getInt32(22, true) }
    : { width: 0, height: 0 };
}

// Set pixels of a bitmap the core accepted, for the preview: rows as the core reads them
// (row length from bfSize), top row first, as one byte a pixel.
function decodeMono(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getInt32(18, true);
  const stored = view.getInt32(22, true);
  const height = Math.abs(stored);
  const colours = view.getUint32(46, true) || 2;
  const start = 54 + 4 * colours;
  const stride = height ? Math.floor(Math.max(0, view.getUint32(2, true) - start) / height) : 0;
  const set = new Uint8Array(Math.max(0, width) * height);
  // Rows of no pixels the core reads however many there are; there is nothing to draw.
  for (let r = 0; width > 0 && r < height; r++) {
    const y = stored < 0 ? r : height - 1 - r;
    const row = start + r * stride;
    for (let x = 0; x < width && row + (x >> 3) < bytes.length; x++) {
      if (bytes[row + (x >> 3)] & (0x80 >> (x & 7))) set[y * width + x] = 1;
    }
  }
  return { width, height, set };
}

// The design's LINES items as the layout tool reads them: every piece's consecutive
// corners become a segment (x1, y1, x2, y2, width), five numbers each, and the extent
// includes the strokes. Takes the bytes whole or as the blocks they were written in, line
// by line with nothing allocated per line: a dense design runs to hundreds of megabytes.
// Float32 is plenty for drawing.
function readDesign(blocks) {
  // Integers of the line from buf[at] after `words` words, into num (NaN for a word that
  // is not one); returns where the next line starts. Lines end at a newline or at `to`.
  const num = new Float64Array(3);
  function numbers(buf, at, to, words, want) {
    let w = 0;
    let got = 0;
    let c = buf[at];
    while (at < to && c !== 10 && got < want) {
      while (at < to && (c === 32 || c === 9 || c === 13)) c = buf[++at];
      if (at >= to || c === 10) break;
      if (w < words) {
        while (at < to && c !== 10 && c !== 32 && c !== 9 && c !== 13) c = buf[++at];
        w++;
        continue;
      }
      const negative = c === 45;
      if (negative) c = buf[++at];
      let v = 0;
      let digits = 0;
      while (at < to && c >= 48 && c <= 57) {
        v = v * 10 + c - 48;
        digits++;
        c = buf[++at];
      }
      const whole = digits > 0 && (at >= to || c === 10 || c === 32 || c === 9 || c === 13);
      while (at < to && c !== 10 && c !== 32 && c !== 9 && c !== 13) c = buf[++at];
      num[got++] = whole ? (negative ? -v : v) : NaN;
    }
    for (let i = got; i < want; i++) num[i] = NaN;
    while (at < to && buf[at] !== 10) at++;
    return at + 1;
  }

  // Where the reading is, carried from block to block: the item's origin, pieces and
  // corners still to come, the piece's width and its last corner. Each block works on
  // local copies, since V8 runs loops over captured, changing variables far slower.
  const at0 = {
    segs: new Float32Array(5 * 4096), count: 0, items: 0,
    x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity,
    ix: 0, iy: 0, pieces: 0, corners: 0, corner: 0, width: 0, px: 0, py: 0,
  };
  // Reads the whole lines of buf[from, to), each ended by a newline or by `to`.
  function lines(buf, from, to) {
    let { segs, count, items, x0, y0, x1, y1, ix, iy, pieces, corners, corner, width, px, py } = at0;
    let at = from;
    while (at < to) {
      if (corners > 0) {
        at = numbers(buf, at, to, 0, 2);
        const cx = ix + num[0];
        const cy = iy + num[1];
        const h = width / 2;
        if (cx - h < x0) x0 = cx - h;
        if (cy - h < y0) y0 = cy - h;
        if (cx + h > x1) x1 = cx + h;
        if (cy + h > y1) y1 = cy + h;
        if (corner++ > 0) {
          if (5 * count + 5 > segs.length) {
            const more = new Float32Array(2 * segs.length);
            more.set(segs);
            segs = more;
          }
          const j = 5 * count++;
          segs[j] = px;
          segs[j + 1] = py;
          segs[j + 2] = cx;
          segs[j + 3] = cy;
          segs[j + 4] = width;
        }
        px = cx;
        py = cy;
        if (--corners === 0) pieces--;
      } else if (pieces > 0) {
        at = numbers(buf, at, to, 1, 2); // OPEN, then corners and width
        corners = num[0] > 0 ? num[0] : 0;
        width = num[1];
        corner = 0;
        if (corners === 0) pieces--;
      } else if (buf[at] === 81 && buf[at + 1] === 88) {
        // Only items start a line with their name, and RASTLIN names them QXPOLY...
        at = numbers(buf, at, to, 2, 3); // name, LINES, then x, y, pieces
        ix = num[0];
        iy = num[1];
        pieces = num[2] > 0 ? num[2] : 0;
        items++;
      } else {
        while (at < to && buf[at] !== 10) at++;
        at++;
      }
    }
    Object.assign(at0, { segs, count, items, x0, y0, x1, y1, ix, iy, pieces, corners, corner, width, px, py });
  }

  let carry = new Uint8Array(0); // a line that runs on into the next block
  for (const block of ArrayBuffer.isView(blocks) ? [blocks] : blocks) {
    const b = new Uint8Array(block.buffer, block.byteOffset, block.byteLength);
    const first = b.indexOf(10);
    if (first < 0) {
      const more = new Uint8Array(carry.length + b.length);
      more.set(carry);
      more.set(b, carry.length);
      carry = more;
      continue;
    }
    let from = 0;
    if (carry.length) {
      const joined = new Uint8Array(carry.length + first);
      joined.set(carry);
      joined.set(b.subarray(0, first), carry.length);
      lines(joined, 0, joined.length);
      from = first + 1;
    }
    const last = b.lastIndexOf(10);
    lines(b, from, last);
    carry = b.slice(last + 1);
  }
  if (carry.length) lines(carry, 0, carry.length);
  const { segs, count, items, x0, y0, x1, y1 } = at0;
  return { items, segs: segs.slice(0, 5 * count), box: items ? [x0, y0, x1, y1] : null };
}

// Where the design's extent goes on a canvas of width x height: scale k and origin, Y up.
function fit(box, width, height, margin) {
  const [x0, y0, x1, y1] = box;
  const k = Math.min((width - 2 * margin) / Math.max(x1 - x0, 1e-9),
    (height - 2 * margin) / Math.max(y1 - y0, 1e-9));
  const ox = (width - k * (x1 - x0)) / 2;
  const oy = (height - k * (y1 - y0)) / 2;
  return { X: (x) => ox + (x - x0) * k, Y: (y) => height - (oy + (y - y0) * k), k };
}

// A design too dense to stroke, as canvas pixels that some line covers: once a line is
// thinner than a pixel its round ends no longer show.
function rasterDesign(segs, box, width, height, margin) {
  const { X, Y } = fit(box, width, height, margin);
  const cover = new Uint8Array(width * height);
  for (let i = 0; i < segs.length; i += 5) {
    const xa = segs[i];
    const ya = segs[i + 1];
    const xb = segs[i + 2];
    const yb = segs[i + 3];
    const h = segs[i + 4] / 2;
    const left = Math.max(0, Math.floor(X(Math.min(xa, xb) - h)));
    const right = Math.min(width - 1, Math.floor(X(Math.max(xa, xb) + h)));
    const top = Math.max(0, Math.floor(Y(Math.max(ya, yb) + h)));
    const bottom = Math.min(height - 1, Math.floor(Y(Math.min(ya, yb) - h)));
    for (let r = top; r <= bottom; r++) cover.fill(1, r * width + left, r * width + right + 1);
  }
  return cover;
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    readSetting, luminance, otsu, threshold, encodeBmp, classicMono, decodeMono, readDesign,
    fit, rasterDesign,
  };
}
