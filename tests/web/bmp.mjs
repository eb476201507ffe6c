// Writing bitmaps for the web suites: the page's own kind (which the core's preparation
// stage writes for the page) and any other. The header is laid out from a list of its
// fields and their sizes, in file order; reading a bitmap is the core's business alone
// (core.js's inspect and trace).

// The 14-byte file header and the 40-byte info header, each field [name, bytes].
export const HEADER = [
  ['bfType', 2], ['bfSize', 4], ['bfReserved1', 2], ['bfReserved2', 2], ['bfOffBits', 4],
  ['biSize', 4], ['biWidth', 4], ['biHeight', 4], ['biPlanes', 2], ['biBitCount', 2],
  ['biCompression', 4], ['biSizeImage', 4], ['biXPelsPerMeter', 4], ['biYPelsPerMeter', 4],
  ['biClrUsed', 4], ['biClrImportant', 4],
];
export const HEADER_BYTES = HEADER.reduce((n, [, size]) => n + size, 0);

// The headers with the given fields (missing ones 0), each value's low bytes little-endian,
// so that a negative height or a value too wide for its field is stored as the file holds it.
export function packHeader(values) {
  const out = new Uint8Array(HEADER_BYTES);
  let at = 0;
  for (const [name, size] of HEADER) {
    let v = BigInt.asUintN(8 * size, BigInt(values[name] ?? 0));
    for (let i = 0; i < size; i++, v >>= 8n) out[at + i] = Number(v & 255n);
    at += size;
  }
  return out;
}

// Bytes a stored row of `width` 1-bit pixels takes: whole 32-bit words.
export const rowBytes = (width) => Math.ceil(width / 32) * 4;

// Pixels per metre for `mils` a pixel, as the resolution fields hold it; 0 when unknown.
export const perMetre = (mils) => (mils > 0 ? Math.round(1e6 / 25.4 / mils) : 0);

// The bitmap the page offers, as the core writes it: the 40-byte info header, 1 bit per pixel, bottom row first,
// colour 0 white and colour 1 black, so that its set pixels (the drawn ones) look dark in
// any viewer; bfSize exact. Returns the file with its rows zero, and where they start, for
// the caller to fill: row y from the top at `start + (height - 1 - y) * stride`.
export function blankMono(width, height, mils = 0) {
  const stride = rowBytes(width);
  const palette = [255, 255, 255, 0, 0, 0, 0, 0];
  const start = HEADER_BYTES + palette.length;
  const bytes = new Uint8Array(start + stride * height);
  const ppm = perMetre(mils);
  bytes.set(packHeader({
    bfType: 0x4d42, bfSize: bytes.length, bfOffBits: start, biSize: 40, biWidth: width,
    biHeight: height, biPlanes: 1, biBitCount: 1, biSizeImage: stride * height,
    biXPelsPerMeter: ppm, biYPelsPerMeter: ppm, biClrUsed: 2, biClrImportant: 2,
  }));
  bytes.set(palette, HEADER_BYTES);
  return { bytes, start, stride };
}

// Any bitmap at all, for the tests: the headers from `fields` over defaults for a 1-bit
// bitmap of `colours` table entries (each 4 bytes, the first white), then `data` as the
// rows; bfSize counts it all unless given.
export function bitmapFile(fields, data = new Uint8Array(0), colours = 2) {
  const table = new Uint8Array(4 * colours);
  if (colours > 0) table.fill(255, 0, 3);
  const start = HEADER_BYTES + table.length;
  const size = start + data.length;
  const head = packHeader({
    bfType: 0x4d42, bfSize: size, bfOffBits: start, biSize: 40, biPlanes: 1, biBitCount: 1,
    biClrUsed: colours === 2 ? 0 : colours, ...fields,
  });
  const out = new Uint8Array(size);
  out.set(head);
  out.set(table, HEADER_BYTES);
  out.set(data, start);
  return out;
}

// Set pixels (one byte each, top row first) into the page's bitmap.
export function encodeMono(set, width, height, mils = 0) {
  const { bytes, start, stride } = blankMono(width, height, mils);
  const whole = width >> 3;
  for (let y = 0; y < height; y++) {
    const row = start + (height - 1 - y) * stride;
    const from = y * width;
    for (let b = 0, i = from; b < whole; b++, i += 8) {
      bytes[row + b] = (set[i] << 7) | (set[i + 1] << 6) | (set[i + 2] << 5) | (set[i + 3] << 4) |
        (set[i + 4] << 3) | (set[i + 5] << 2) | (set[i + 6] << 1) | set[i + 7];
    }
    for (let x = whole * 8; x < width; x++) {
      if (set[from + x]) bytes[row + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return bytes;
}
