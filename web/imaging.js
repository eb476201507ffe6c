// Image to 1-bit bitmap, and the design back to strokes: the page's own arithmetic, kept
// free of the DOM so that the worker and the node tests can use it.
'use strict';

// The core's reading of a setting (blanks and tabs, one sign, digits up to anything else,
// modulo 65536), for what the page shows before the core has run; the node tests hold it
// to the core's own.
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

// Luminance 0..255 (weights summing to 256, so a grey keeps its value) and alpha of RGBA
// pixels, written from lum[at] and alpha[at] on.
function luminanceInto(rgba, lum, alpha, at, counts = new Int32Array(256)) {
  const n = rgba.length >> 2;
  // One load a pixel: R, G, B and A are a little-endian word's bytes.
  const words = new Uint32Array(rgba.buffer, rgba.byteOffset, n);
  const l8 = lum.subarray(at, at + n);
  const a8 = alpha.subarray(at, at + n);
  for (let i = 0; i < n; i++) {
    const w = words[i];
    const l = (77 * (w & 255) + 150 * ((w >> 8) & 255) + 29 * ((w >> 16) & 255) + 128) >> 8;
    l8[i] = l;
    a8[i] = w >>> 24;
    counts[l] += w >>> 31; // the histogram of pixels at least half opaque, for Otsu's level
  }
}

function luminance(rgba) {
  const n = rgba.length >> 2;
  const lum = new Uint8Array(n);
  const alpha = new Uint8Array(n);
  luminanceInto(rgba, lum, alpha, 0);
  return { lum, alpha };
}

// Otsu's method over the pixels at least half opaque (or their histogram, when counted
// already): the level t that best splits them into luminance <= t and > t. A single-tone image has no split; it gets the middle.
function otsu(lum, alpha, counted = null) {
  let counts = counted;
  if (!counts) {
    counts = new Int32Array(256);
    for (let i = 0; i < lum.length; i++) counts[lum[i]] += alpha[i] >> 7;
  }
  const hist = Float64Array.from(counts);
  let total = 0;
  let sum = 0;
  for (let v = 0; v < 256; v++) {
    total += hist[v];
    sum += v * hist[v];
  }
  // Levels between two tones split them alike: take the middle of the first such run.
  let best = -1;
  let lo = 127;
  let hi = 127;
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
      lo = hi = t;
    } else if (between === best && hi === t - 1) {
      hi = t;
    }
  }
  return (lo + hi) >> 1;
}

// Whether the opaque pixels are mostly lighter than the level while many pixels are
// transparent: light artwork on transparency, which draws nothing until inverted.
function lightOnTransparent(lum, alpha, level) {
  let clear = 0;
  let light = 0;
  let opaque = 0;
  const step = Math.max(1, Math.floor(lum.length / 1e6)); // a sample is plenty
  for (let i = 0; i < lum.length; i += step) {
    if (alpha[i] < 128) clear++;
    else {
      opaque++;
      if (lum[i] > level) light++;
    }
  }
  return clear > 0 && opaque > 0 && light > 0.9 * opaque;
}

// Source samples and weights making each of m samples from n: the area each output
// sample covers when shrinking, linear between centres when enlarging.
function weights(n, m) {
  const start = new Int32Array(m + 1);
  const index = [];
  const weight = [];
  const f = n / m;
  for (let o = 0; o < m; o++) {
    start[o] = index.length;
    if (f >= 1) {
      const a = o * f;
      const b = a + f;
      for (let i = Math.floor(a); i < Math.min(n, Math.ceil(b)); i++) {
        const w = (Math.min(b, i + 1) - Math.max(a, i)) / f;
        if (w > 0) index.push(i), weight.push(w);
      }
    } else {
      const c = (o + 0.5) * f - 0.5;
      const i0 = Math.floor(c);
      const t = c - i0;
      const lo = Math.max(0, i0);
      const hi = Math.min(n - 1, i0 + 1);
      if (lo === hi) index.push(lo), weight.push(1);
      else index.push(lo, hi), weight.push(1 - t, t);
    }
  }
  start[m] = index.length;
  return { start, index: Int32Array.from(index), weight: Float32Array.from(weight) };
}

// The rectangle rect of an image (stride pixels a row) at nw x nh. Colour is averaged by
// opacity, so a transparent surround does not darken the edges of light artwork.
function resample(lum, alpha, stride, rect, nw, nh) {
  const X = weights(rect.w, nw);
  const Y = weights(rect.h, nh);
  const outLum = new Uint8Array(nw * nh);
  const outAlpha = new Uint8Array(nw * nh);
  const la = new Float64Array(nw);
  const aa = new Float64Array(nw);
  for (let oy = 0; oy < nh; oy++) {
    la.fill(0);
    aa.fill(0);
    for (let j = Y.start[oy]; j < Y.start[oy + 1]; j++) {
      const row = (rect.y + Y.index[j]) * stride + rect.x;
      const wy = Y.weight[j];
      for (let ox = 0; ox < nw; ox++) {
        let s1 = 0;
        let s2 = 0;
        for (let k = X.start[ox]; k < X.start[ox + 1]; k++) {
          const i = row + X.index[k];
          const a = alpha[i] * X.weight[k];
          s1 += a * lum[i];
          s2 += a;
        }
        la[ox] += wy * s1;
        aa[ox] += wy * s2;
      }
    }
    const at = oy * nw;
    for (let ox = 0; ox < nw; ox++) {
      const a = aa[ox];
      outAlpha[at + ox] = Math.min(255, Math.round(a));
      outLum[at + ox] = a > 0 ? Math.min(255, Math.round(la[ox] / a)) : 0;
    }
  }
  return { lum: outLum, alpha: outAlpha };
}

// Bayer's 8 x 8 order, for ordered dithering.
const BAYER = (() => {
  const m = new Uint8Array(64);
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) {
      let v = 0;
      for (let bit = 0, xx = x, yy = x ^ y; bit < 3; bit++, xx >>= 1, yy >>= 1) {
        v = (v << 2) | ((yy & 1) << 1) | (xx & 1);
      }
      m[y * 8 + x] = v;
    }
  }
  return m;
})();

// Set pixels, one byte each, top row first, of the rectangle rect (the whole image when
// null): dark ones (luminance at or below the level), or the light ones when inverted;
// pixels less than half opaque are background when `transparent` says so. Dithering
// spreads the level for photos: 'ordered' (Bayer 8 x 8) or 'diffusion' (Floyd-Steinberg).
function binarize(lum, alpha, stride, rect, { level, invert, transparent, dither = 'none' }) {
  const r = rect || { x: 0, y: 0, w: stride, h: stride ? lum.length / stride : 0 };
  const set = new Uint8Array(r.w * r.h);
  const on = invert ? 0 : 1;
  const off = 1 - on;
  if (dither === 'none') {
    // One table look-up a pixel: the hot path when the level moves on a large image.
    const table = new Uint8Array(256);
    for (let v = 0; v < 256; v++) table[v] = v <= level ? on : off;
    const mask = transparent ? 0 : 1; // set where the pixel counts: alpha >= 128 or any
    for (let y = 0; y < r.h; y++) thresholdRow(set, y * r.w, lum, alpha, (r.y + y) * stride + r.x, r.w, table, mask);
    return set;
  }
  let err = new Float32Array(r.w + 2);
  let next = new Float32Array(r.w + 2);
  for (let y = 0; y < r.h; y++) {
    const row = (r.y + y) * stride + r.x;
    const out = y * r.w;
    if (dither === 'ordered') {
      const b = (y & 7) * 8;
      for (let x = 0; x < r.w; x++) {
        const i = row + x;
        const t = level + (BAYER[b + (x & 7)] + 0.5) * 4 - 128;
        set[out + x] = (!transparent || alpha[i] >= 128) ? (lum[i] <= t ? on : off) : 0;
      }
    } else {
      next.fill(0);
      for (let x = 0; x < r.w; x++) {
        const i = row + x;
        if (transparent && alpha[i] < 128) continue;
        const v = lum[i] + err[x + 1];
        const dark = v <= level;
        set[out + x] = dark ? on : off;
        const e = v - (dark ? 0 : 255);
        err[x + 2] += (e * 7) / 16;
        next[x] += (e * 3) / 16;
        next[x + 1] += (e * 5) / 16;
        next[x + 2] += e / 16;
      }
      [err, next] = [next, err];
    }
  }
  return set;
}

function thresholdRow(set, out, lum, alpha, from, w, table, mask) {
  for (let x = 0; x < w; x++) set[out + x] = table[lum[from + x]] & ((alpha[from + x] >> 7) | mask);
}

// The smallest rectangle holding every set pixel, or null when none is set.
function bbox(set, width, height) {
  const first = set.indexOf(1);
  if (first < 0 || !width) return null;
  const top = Math.floor(first / width);
  const bottom = Math.floor(set.lastIndexOf(1) / width);
  let left = width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    const row = set.subarray(y * width, (y + 1) * width);
    const a = row.indexOf(1);
    if (a < 0) continue;
    if (a < left) left = a;
    const b = row.lastIndexOf(1);
    if (b > right) right = b;
  }
  return { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
}

// Removes specks (set areas, 8-connected) and fills pinholes (unset areas, 4-connected,
// not touching the edge) of fewer than n pixels, in place. Returns how many of each.
// Areas are found as runs along the rows joined to the runs they touch in the row above,
// so that the work follows the runs, not the pixels.
function despeckle(set, width, height, n) {
  const counts = { specks: 0, pinholes: 0 };
  if (n <= 1 || !width || !height) return counts;
  for (const v of [1, 0]) {
    const reach = v === 1 ? 1 : 0; // 8-connected runs touch diagonally too
    let start = new Int32Array(1024);
    let end = new Int32Array(1024);
    let row = new Int32Array(1024);
    let parent = new Int32Array(1024);
    let size = new Float64Array(1024);
    let edge = new Uint8Array(1024);
    let runs = 0;
    const root = (i) => {
      let r = i;
      while (parent[r] !== r) r = parent[r];
      while (parent[i] !== r) {
        const next = parent[i];
        parent[i] = r;
        i = next;
      }
      return r;
    };
    let above = 0; // the first run of the row above
    let aboveEnd = 0;
    for (let y = 0; y < height; y++) {
      const base = y * width;
      const rowEnd = base + width;
      const first = runs;
      let j = above;
      let at = base;
      while (at < rowEnd) {
        let s0 = set.indexOf(v, at);
        if (s0 < 0 || s0 >= rowEnd) break;
        let e0 = set.indexOf(1 - v, s0);
        if (e0 < 0 || e0 > rowEnd) e0 = rowEnd;
        at = e0;
        s0 -= base;
        e0 -= base;
        if (runs === start.length) {
          const grow = (a, T) => {
            const b = new T(2 * a.length);
            b.set(a);
            return b;
          };
          start = grow(start, Int32Array);
          end = grow(end, Int32Array);
          row = grow(row, Int32Array);
          parent = grow(parent, Int32Array);
          size = grow(size, Float64Array);
          edge = grow(edge, Uint8Array);
        }
        const id = runs++;
        start[id] = s0;
        end[id] = e0;
        row[id] = y;
        parent[id] = id;
        size[id] = e0 - s0;
        edge[id] = s0 === 0 || e0 === width || y === 0 || y === height - 1 ? 1 : 0;
        // Runs above that this one touches; both rows run left to right.
        while (j < aboveEnd && end[j] + reach <= s0) j++;
        for (let k = j; k < aboveEnd && start[k] < e0 + reach; k++) {
          const a = root(k);
          const b = root(id);
          if (a !== b) {
            parent[b] = a;
            size[a] += size[b];
            edge[a] |= edge[b];
          }
        }
      }
      above = first;
      aboveEnd = runs;
    }
    const small = new Uint8Array(runs);
    for (let i = 0; i < runs; i++) {
      const r = root(i);
      if (size[r] < n && !(v === 0 && edge[r])) {
        if (r === i) {
          if (v === 1) counts.specks++;
          else counts.pinholes++;
        }
        small[i] = 1;
      }
    }
    for (let i = 0; i < runs; i++) {
      if (small[i]) set.fill(1 - v, row[i] * width + start[i], row[i] * width + end[i]);
    }
  }
  return counts;
}

// The rectangle rect of the set pixels turned clockwise by `rotate` degrees (0, 90, 180,
// 270), then mirrored left to right when asked, as a new set; the same one when nothing
// changes.
function place(set, width, height, rect, rotate, mirror) {
  const r = rect || { x: 0, y: 0, w: width, h: height };
  if (!rotate && !mirror && r.x === 0 && r.y === 0 && r.w === width && r.h === height) {
    return { set, width, height };
  }
  const turned = rotate === 90 || rotate === 270;
  const W = turned ? r.h : r.w;
  const H = turned ? r.w : r.h;
  // Output column and row as ax + bx * x + cx * y and ay + by * x + cy * y.
  let [ax, bx, cx, ay, by, cy] = {
    0: [0, 1, 0, 0, 0, 1],
    90: [r.h - 1, 0, -1, 0, 1, 0],
    180: [r.w - 1, -1, 0, r.h - 1, 0, -1],
    270: [0, 0, 1, r.w - 1, -1, 0],
  }[rotate || 0];
  if (mirror) [ax, bx, cx] = [W - 1 - ax, -bx, -cx];
  const out = new Uint8Array(W * H);
  const sx = by * W + bx;
  const sy = cy * W + cx;
  // Turned, a row in is a column out: in tiles, so that the rows written stay in cache.
  const T = turned ? 64 : Math.max(1, r.w);
  for (let ty = 0; ty < r.h; ty += T) {
    for (let tx = 0; tx < r.w; tx += T) {
      const yEnd = Math.min(ty + T, r.h);
      const xEnd = Math.min(tx + T, r.w);
      for (let y = ty; y < yEnd; y++) {
        const row = (r.y + y) * width + r.x;
        let o = ay * W + ax + y * sy + tx * sx;
        for (let x = tx; x < xEnd; x++, o += sx) out[o] = set[row + x];
      }
    }
  }
  return { set: out, width: W, height: H };
}

// The classic bitmap the core reads: 40-byte info header, 1 bit per pixel, bottom row
// first, two palette entries (0 white, 1 black), set pixels as 1. bfSize is exact, since
// the core shares it among the rows. scale (mils per pixel) gives the resolution field.
function blankBmp(width, height, scale) {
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
  return { bytes, offset, stride };
}

function encodeBmp(set, width, height, scale) {
  const { bytes, offset, stride } = blankBmp(width, height, scale);
  const whole = width >> 3;
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * stride;
    const src = y * width;
    for (let b = 0, i = src; b < whole; b++, i += 8) {
      bytes[row + b] = (set[i] << 7) | (set[i + 1] << 6) | (set[i + 2] << 5) | (set[i + 3] << 4) |
        (set[i + 4] << 3) | (set[i + 5] << 2) | (set[i + 6] << 1) | set[i + 7];
    }
    for (let x = whole * 8; x < width; x++) {
      if (set[src + x]) bytes[row + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return bytes;
}

// The same bitmap as encodeBmp(binarize(...)) for a plain threshold, made in one pass with
// no byte-a-pixel copy: moving the level on a large image runs this alone.
function thresholdBmp(lum, alpha, stride, rect, { level, invert, transparent }, scale) {
  const r = rect || { x: 0, y: 0, w: stride, h: stride ? lum.length / stride : 0 };
  const out = blankBmp(r.w, r.h, scale);
  // table[(alpha >> 7) << 8 | lum]: whether the pixel is set.
  const table = new Uint8Array(512);
  const on = invert ? 0 : 1;
  for (let v = 0; v < 256; v++) {
    table[256 + v] = v <= level ? on : 1 - on;
    table[v] = transparent ? 0 : table[256 + v];
  }
  packRows(out.bytes, out.offset, out.stride, lum, alpha, stride, r.x, r.y, r.w, r.h, table);
  return out.bytes;
}

// The hot loop, a row a call: a short function called often is compiled early and stays
// compiled, where one long loop waits on the engine to swap its code mid-run.
function packRows(bytes, offset, out, lum, alpha, stride, x0, y0, w, h, table) {
  for (let y = 0; y < h; y++) {
    packRow(bytes, offset + (h - 1 - y) * out, lum, alpha, (y0 + y) * stride + x0, w, table);
  }
}

function packRow(bytes, row, lum, alpha, from, w, table) {
  const whole = w >> 3;
  let i = from;
  for (let b = 0; b < whole; b++, i += 8) {
    bytes[row + b] = (table[((alpha[i] >> 7) << 8) | lum[i]] << 7) |
      (table[((alpha[i + 1] >> 7) << 8) | lum[i + 1]] << 6) |
      (table[((alpha[i + 2] >> 7) << 8) | lum[i + 2]] << 5) |
      (table[((alpha[i + 3] >> 7) << 8) | lum[i + 3]] << 4) |
      (table[((alpha[i + 4] >> 7) << 8) | lum[i + 4]] << 3) |
      (table[((alpha[i + 5] >> 7) << 8) | lum[i + 5]] << 2) |
      (table[((alpha[i + 6] >> 7) << 8) | lum[i + 6]] << 1) |
      table[((alpha[i + 7] >> 7) << 8) | lum[i + 7]];
  }
  for (let x = whole * 8; x < w; x++, i++) {
    if (table[((alpha[i] >> 7) << 8) | lum[i]]) bytes[row + (x >> 3)] |= 0x80 >> (x & 7);
  }
}

// A classic 1-bit bitmap's header, or null: such a file is taken as it is. `ink` and
// `paper` are the palette's colours for bits 1 and 0 (null where the file has none).
function classicMono(bytes) {
  if (bytes.length < 30 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(14, true) !== 40 || view.getUint16(28, true) !== 1) return null;
  const colour = (at) => (bytes.length >= at + 3 ? [bytes[at + 2], bytes[at + 1], bytes[at]] : null);
  return bytes.length >= 54
    ? { width: view.getInt32(18, true), height: view.getInt32(22, true), paper: colour(54), ink: colour(58) }
    : { width: 0, height: 0, paper: null, ink: null };
}

// What a BMP's header says, for telling the designer how it is taken: the header's
// length and the bits per pixel, or null for a file too short to say.
function bmpHeader(bytes) {
  if (bytes.length < 30 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const header = view.getUint32(14, true);
  return { header, bits: header === 12 ? view.getUint16(24, true) : view.getUint16(28, true) };
}

// Where a bitmap the core accepted keeps its rows, as the core reads them (row length
// from bfSize), for drawing it straight from its bytes.
function monoBits(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = Math.max(0, view.getInt32(18, true));
  const stored = view.getInt32(22, true);
  const height = Math.abs(stored);
  const offset = 54 + 4 * (view.getUint32(46, true) || 2);
  const stride = height ? Math.floor(Math.max(0, view.getUint32(2, true) - offset) / height) : 0;
  return { bytes, offset, stride, width, height, topDown: stored < 0 };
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
    const at = y * width;
    const end = Math.min(width, (bytes.length - row) * 8);
    for (let x = 0; x < end; x += 8) {
      const b = bytes[row + (x >> 3)];
      if (b === 0) continue;
      for (let j = 0; j < 8 && x + j < end; j++) set[at + x + j] = (b >> (7 - j)) & 1;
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

const POPCOUNT = Uint8Array.from({ length: 256 }, (_, v) => {
  let n = 0;
  for (let b = v; b; b >>= 1) n += b & 1;
  return n;
});

// A 1-bit bitmap's rows (bottom first unless topDown, `stride` bytes from `offset`, the
// first pixel in the high bit) into px, cw x ch canvas pixels as 32-bit words, for a
// view that puts bitmap point (bx, by), top row 0, at ((bx - cx) * k + cw / 2,
// (by - cy) * k + ch / 2). Shrunk, each canvas pixel gets the share of set pixels under
// it: no moire, no lost lines. colours: 257 words from paper (none set) to ink (all set).
function renderBitmap({ bytes, offset, stride, width, height, topDown }, { k, cx, cy }, px, cw, ch, colours, outside) {
  px.fill(outside);
  if (!width || !height) return;
  const rowAt = (by) => offset + (topDown ? by : height - 1 - by) * stride;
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
  let rows = 0;
  const flush = () => {
    if (line < 0) return;
    for (let x = 0; x < cw; x++) {
      const area = across[x] * rows;
      if (area > 0) px[line * cw + x] = colours[Math.round((256 * sum[x]) / area)];
    }
    sum.fill(0);
  };
  for (let by = by0; by < by1; by++) {
    const y = Math.min(ch - 1, Math.max(0, Math.floor((by + 0.5 - cy) * k + ch / 2)));
    if (y !== line) {
      flush();
      line = y;
      rows = 0;
    }
    rows++;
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

// Canvas pixels (cw x ch, one byte each) that some stroke touches, for board point (X, Y)
// at (ax + X * k, ay - Y * k): each stroke's own rows and columns are filled whole, so
// strokes that meet on the board meet on the canvas, however small (no moire), and a
// stroke wide enough shows its round ends.
function renderDesign(segs, { ax, ay, k }, cover, cw, ch) {
  cover.fill(0);
  for (let i = 0; i < segs.length; i += 5) {
    const h = (segs[i + 4] / 2) * k;
    let xa = ax + segs[i] * k;
    let xb = ax + segs[i + 2] * k;
    if (xa > xb) [xa, xb] = [xb, xa];
    if (xb + h < 0 || xa - h > cw) continue;
    const ya = ay - segs[i + 1] * k;
    const yb = ay - segs[i + 3] * k;
    if (ya !== yb) {
      // RASTLIN draws only level strokes; anything else gets its box.
      fill(Math.min(ya, yb) - h, Math.max(ya, yb) + h, xa - h, xb + h);
      continue;
    }
    if (ya + h < 0 || ya - h > ch) continue;
    const top = Math.max(0, Math.floor(ya - h));
    const bottom = Math.min(ch - 1, Math.max(top, Math.ceil(ya + h) - 1));
    for (let r = top; r <= bottom; r++) {
      const dy = ya < r ? r - ya : ya > r + 1 ? ya - r - 1 : 0;
      const half = dy < h ? Math.sqrt(h * h - dy * dy) : 0;
      span(r, xa - half, xb + half);
    }
  }
  function span(r, left, right) {
    const a = Math.max(0, Math.floor(left));
    const b = Math.min(cw - 1, Math.max(a, Math.ceil(right) - 1));
    if (a < cw && b >= 0) cover.fill(1, r * cw + a, r * cw + b + 1);
  }
  function fill(top, bottom, left, right) {
    const t = Math.max(0, Math.floor(top));
    const b = Math.min(ch - 1, Math.max(t, Math.ceil(bottom) - 1));
    for (let r = t; r <= b; r++) span(r, left, right);
  }
}

// A length for a scale bar near `wanted` mils: 1, 2 or 5 times a power of ten.
function barLength(wanted) {
  const p = Math.pow(10, Math.floor(Math.log10(Math.max(wanted, 1e-6))));
  for (const m of [1, 2, 5, 10]) if (m * p >= wanted) return m * p;
  return 10 * p;
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    readSetting, luminanceInto, luminance, otsu, lightOnTransparent, weights, resample, BAYER,
    binarize, bbox, despeckle, place, blankBmp, encodeBmp, thresholdBmp, classicMono, bmpHeader, monoBits, decodeMono, readDesign,
    renderBitmap, renderDesign, barLength,
  };
}
