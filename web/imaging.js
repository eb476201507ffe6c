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
  for (let r = 0; r < height; r++) {
    const y = stored < 0 ? r : height - 1 - r;
    const row = start + r * stride;
    for (let x = 0; x < width && row + (x >> 3) < bytes.length; x++) {
      if (bytes[row + (x >> 3)] & (0x80 >> (x & 7))) set[y * width + x] = 1;
    }
  }
  return { width, height, set };
}

// The design's LINES items as the layout tool reads them: each two-corner piece becomes a
// segment (x1, y1, x2, y2, width). Keeps at most `keep` segments but counts all items and
// their extent, strokes included.
function readDesign(bytes, keep) {
  let at = 0;
  const n = bytes.length;
  function line() {
    const start = at;
    while (at < n && bytes[at] !== 10) at++;
    const end = at;
    at++;
    return [start, end];
  }
  function numbers(start, end) {
    const out = [];
    let i = start;
    while (i < end) {
      while (i < end && (bytes[i] === 32 || bytes[i] === 9 || bytes[i] === 13)) i++;
      if (i >= end) break;
      let neg = false;
      if (bytes[i] === 45) {
        neg = true;
        i++;
      }
      let v = 0;
      let digits = 0;
      while (i < end && bytes[i] >= 48 && bytes[i] <= 57) {
        v = v * 10 + bytes[i] - 48;
        i++;
        digits++;
      }
      out.push(digits ? (neg ? -v : v) : NaN);
      while (i < end && bytes[i] !== 32 && bytes[i] !== 9) i++;
    }
    return out;
  }
  const segs = new Float64Array(5 * Math.max(0, keep));
  let kept = 0;
  let items = 0;
  const box = [Infinity, Infinity, -Infinity, -Infinity];
  while (at < n) {
    const [s, e] = line();
    // Item lines start with their name; only the LINES section's QXPOLY items are written.
    if (e - s < 6 || bytes[s] !== 81 || bytes[s + 1] !== 88) continue;
    const head = numbers(s, e); // name, LINES, x, y, pieces
    const x0 = head[2];
    const y0 = head[3];
    const pieces = head[4];
    items++;
    for (let p = 0; p < pieces && at < n; p++) {
      const [ps, pe] = line();
      const piece = numbers(ps, pe); // OPEN, corners, width, level
      const corners = piece[1];
      const width = piece[2];
      let px = NaN;
      let py = NaN;
      for (let c = 0; c < corners && at < n; c++) {
        const [cs, ce] = line();
        const xy = numbers(cs, ce);
        const x = x0 + xy[0];
        const y = y0 + xy[1];
        const h = width / 2;
        box[0] = Math.min(box[0], x - h);
        box[1] = Math.min(box[1], y - h);
        box[2] = Math.max(box[2], x + h);
        box[3] = Math.max(box[3], y + h);
        if (c > 0 && kept < keep) {
          segs.set([px, py, x, y, width], 5 * kept);
          kept++;
        }
        px = x;
        py = y;
      }
    }
  }
  return { items, kept, segs: segs.subarray(0, 5 * kept), box: items ? box : null };
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    readSetting, luminance, otsu, threshold, encodeBmp, classicMono, decodeMono, readDesign,
  };
}
