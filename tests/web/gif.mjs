// A GIF89a of black, white and a transparent colour, from rows as text ('#' black, '.'
// white, ' ' transparent), its first frame `frame` ({ x, y, width, height } of the screen,
// the whole of it when left out) and the screen's background colour `background` (an
// index: browsers leave what the frame does not cover transparent whatever it names).
// Each code is sent after a clear code, so that every one is 3 bits wide.
export function gif(rows, { screen = null, background = 0 } = {}) {
  const width = rows[0].length;
  const height = rows.length;
  const [sw, sh] = screen || [width, height];
  const u16 = (v) => [v & 0xff, v >> 8];
  const head = [...Buffer.from('GIF89a'), ...u16(sw), ...u16(sh), 0x81, background, 0,
    0, 0, 0, 255, 255, 255, 128, 128, 128, 0, 0, 0,
    0x21, 0xf9, 0x04, 0x01, 0, 0, 0x02, 0,
    0x2c, ...u16(0), ...u16(0), ...u16(width), ...u16(height), 0];
  const codes = [];
  for (const r of rows) for (const c of r) codes.push(4, c === '#' ? 0 : c === ' ' ? 2 : 1);
  codes.push(5);
  const data = [];
  let bits = 0;
  let held = 0;
  for (const c of codes) {
    bits |= c << held;
    held += 3;
    while (held >= 8) {
      data.push(bits & 0xff);
      bits >>= 8;
      held -= 8;
    }
  }
  if (held > 0) data.push(bits & 0xff);
  const blocks = [2];
  for (let at = 0; at < data.length; at += 255) {
    const block = data.slice(at, at + 255);
    blocks.push(block.length, ...block);
  }
  return Buffer.from([...head, ...blocks, 0, 0x3b]);
}
