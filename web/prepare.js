// Image to 1-bit pixels: luminance, Otsu's level, resampling, threshold and dithering,
// clean-up, trim, turning and mirroring, and the one-pass threshold straight into the
// bitmap the page offers. No DOM, so that the worker and the node tests share it.
import { blankMono } from './bmp.js';

// Luminance 0..255 (weights summing to 256, so a grey keeps its value) and alpha of RGBA
// pixels, written from lum[at] and alpha[at] on.
export function luminanceInto(rgba, lum, alpha, at, counts = new Int32Array(256)) {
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

export function luminance(rgba) {
  const n = rgba.length >> 2;
  const lum = new Uint8Array(n);
  const alpha = new Uint8Array(n);
  luminanceInto(rgba, lum, alpha, 0);
  return { lum, alpha };
}

// Otsu's method over the pixels at least half opaque (or their histogram, when counted
// already): the level t that best splits them into luminance <= t and > t. A single-tone image has no split; it gets the middle.
export function otsu(lum, alpha, counted = null) {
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
export function lightOnTransparent(lum, alpha, level) {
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
export function weights(n, m) {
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
export function resample(lum, alpha, stride, rect, nw, nh) {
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
export const BAYER = (() => {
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
export function binarize(lum, alpha, stride, rect, { level, invert, transparent, dither = 'none' }) {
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
export function bbox(set, width, height) {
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
export function despeckle(set, width, height, n) {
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
// Where place() puts the pixel (x, y) of the rectangle r (relative to its corner): column
// ax + bx * x + cx * y and row ay + by * x + cy * y of a W x H result. The matrix is
// orthogonal, so its transpose takes a result pixel back.
export function placeMap(r, rotate, mirror) {
  const turned = rotate === 90 || rotate === 270;
  const W = turned ? r.h : r.w;
  const H = turned ? r.w : r.h;
  let [ax, bx, cx, ay, by, cy] = {
    0: [0, 1, 0, 0, 0, 1],
    90: [r.h - 1, 0, -1, 0, 1, 0],
    180: [r.w - 1, -1, 0, r.h - 1, 0, -1],
    270: [0, 0, 1, r.w - 1, -1, 0],
  }[rotate || 0];
  if (mirror) [ax, bx, cx] = [W - 1 - ax, -bx, -cx];
  return { W, H, ax, bx, cx, ay, by, cy };
}

export function place(set, width, height, rect, rotate, mirror) {
  const r = rect || { x: 0, y: 0, w: width, h: height };
  if (!rotate && !mirror && r.x === 0 && r.y === 0 && r.w === width && r.h === height) {
    return { set, width, height };
  }
  const turned = rotate === 90 || rotate === 270;
  const { W, H, ax, bx, cx, ay, by, cy } = placeMap(r, rotate, mirror);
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

// The same bitmap as encodeMono(binarize(...)) for a plain threshold, made in one pass
// with no byte-a-pixel copy: moving the level on a large image runs this alone.
export function thresholdBmp(lum, alpha, stride, rect, { level, invert, transparent }, mils) {
  const r = rect || { x: 0, y: 0, w: stride, h: stride ? lum.length / stride : 0 };
  const out = blankMono(r.w, r.h, mils);
  // table[(alpha >> 7) << 8 | lum]: whether the pixel is set.
  const table = new Uint8Array(512);
  const on = invert ? 0 : 1;
  for (let v = 0; v < 256; v++) {
    table[256 + v] = v <= level ? on : 1 - on;
    table[v] = transparent ? 0 : table[256 + v];
  }
  packRows(out.bytes, out.start, out.stride, lum, alpha, stride, r.x, r.y, r.w, r.h, table);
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

