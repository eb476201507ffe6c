// What an image file says of itself before it is decoded: its kind, its size in pixels
// (so that a file too large is refused before the browser spends seconds on it) and the
// physical size it states (a PNG's pixels per metre, a JPEG's density), and the physical
// size an SVG states. BMPs are the core's to read (core.js's inspect).

const KINDS = [
  ['PNG', (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47],
  ['JPEG', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['GIF', (b) => b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38],
  ['WebP', (b) => b[0] === 0x52 && b[1] === 0x49 && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42],
  ['BMP', (b) => b[0] === 0x42 && b[1] === 0x4d],
  ['AVIF', (b) => b[4] === 0x66 && b[5] === 0x74 && b[6] === 0x79 && b[7] === 0x70],
  ['ICO', (b) => b[0] === 0 && b[1] === 0 && b[2] === 1 && b[3] === 0],
];

export function kindOf(bytes) {
  for (const [kind, test] of KINDS) if (bytes.length >= 12 && test(bytes)) return kind;
  return bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d ? 'BMP' : null;
}

const be16 = (b, at) => (b[at] << 8) | b[at + 1];
const be32 = (b, at) => ((b[at] << 24) >>> 0) + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
const le16 = (b, at) => b[at] | (b[at + 1] << 8);
const le24 = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);

// { width, height, dpi } as the file's header states them, each null where it does not
// say (or the header is cut); dpi is [across, down] dots an inch.
export function headerFacts(kind, b) {
  const none = { width: null, height: null, dpi: null };
  try {
    if (kind === 'PNG' && b.length >= 24) {
      const facts = { width: be32(b, 16), height: be32(b, 20), dpi: null };
      // Chunks up to the image data: pHYs holds pixels per metre when its unit is 1.
      for (let at = 8; at + 8 <= b.length;) {
        const n = be32(b, at);
        const type = String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
        if (type === 'IDAT' || type === 'IEND') break;
        if (type === 'pHYs' && n === 9 && at + 17 <= b.length && b[at + 16] === 1) {
          facts.dpi = [be32(b, at + 8) * 0.0254, be32(b, at + 12) * 0.0254];
        }
        at += 12 + n;
      }
      return facts;
    }
    if (kind === 'JPEG') {
      const facts = { ...none };
      for (let at = 2; at + 4 <= b.length;) {
        if (b[at] !== 0xff) break;
        const marker = b[at + 1];
        if (marker === 0xff) {
          at++;
          continue;
        }
        const n = be16(b, at + 2);
        // APP0 JFIF: density unit 1 is dots an inch, 2 dots a centimetre.
        if (marker === 0xe0 && n >= 14 && b[at + 4] === 0x4a && b[at + 5] === 0x46 && b[at + 6] === 0x49 &&
          b[at + 7] === 0x46 && b[at + 8] === 0) {
          const unit = b[at + 11];
          const x = be16(b, at + 12);
          const y = be16(b, at + 14);
          if ((unit === 1 || unit === 2) && x > 0 && y > 0) facts.dpi = unit === 1 ? [x, y] : [x * 2.54, y * 2.54];
        }
        // A start of frame (not DHT, JPG or DAC) holds the size.
        if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker) && at + 9 <= b.length) {
          facts.height = be16(b, at + 5);
          facts.width = be16(b, at + 7);
          return facts;
        }
        if (marker === 0xda) break;
        at += 2 + n;
      }
      return facts;
    }
    if (kind === 'GIF' && b.length >= 10) return { width: le16(b, 6), height: le16(b, 8), dpi: null };
    if (kind === 'WebP' && b.length >= 30) {
      const chunk = String.fromCharCode(b[12], b[13], b[14], b[15]);
      if (chunk === 'VP8X') return { width: le24(b, 24) + 1, height: le24(b, 27) + 1, dpi: null };
      if (chunk === 'VP8L') {
        const v = b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24);
        return { width: (v & 0x3fff) + 1, height: ((v >>> 14) & 0x3fff) + 1, dpi: null };
      }
      if (chunk === 'VP8 ') return { width: le16(b, 26) & 0x3fff, height: le16(b, 28) & 0x3fff, dpi: null };
    }
  } catch (e) {
    // A header cut short says nothing more.
  }
  return none;
}

// CSS inches of each unit an SVG length may have; a number alone is in px, 96 an inch.
const INCH = { px: 1 / 96, in: 1, cm: 1 / 2.54, mm: 1 / 25.4, pt: 1 / 72, pc: 1 / 6, q: 1 / 101.6 };

// An SVG length in inches, with its unit, or null for none or a relative one (%, em).
export function svgLength(text) {
  const m = /^\s*([+]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*(px|in|cm|mm|pt|pc|q)?\s*$/i.exec(text || '');
  if (!m || !(Number(m[1]) > 0)) return null;
  const unit = (m[2] || 'px').toLowerCase();
  return { inches: Number(m[1]) * INCH[unit], unit };
}

// The size an SVG's root element states, from its width and height (the other from the
// view box's shape where one is missing), else its view box in px: { mils: [w, h], unit,
// stated }, stated false when only a view box (or nothing) gave it; null without either.
export function svgSize(width, height, viewBox) {
  const box = (viewBox || '').trim().split(/[\s,]+/).map(Number);
  const aspect = box.length === 4 && box[2] > 0 && box[3] > 0 ? box[3] / box[2] : null;
  const w = svgLength(width);
  const h = svgLength(height);
  if (w && h) return { mils: [1000 * w.inches, 1000 * h.inches], unit: w.unit, stated: true };
  if (w && aspect) return { mils: [1000 * w.inches, 1000 * w.inches * aspect], unit: w.unit, stated: true };
  if (h && aspect) return { mils: [1000 * h.inches / aspect, 1000 * h.inches], unit: h.unit, stated: true };
  if (aspect) return { mils: [(1000 * box[2]) / 96, (1000 * box[3]) / 96], unit: 'px', stated: false };
  return null;
}
