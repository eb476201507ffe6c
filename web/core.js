// The library compiled to WebAssembly, on bytes: the bitmap in, the design, status and
// message out. Used by the page's worker and by the node tests alike.
'use strict';

function rastlinSession(Module) {
  let design = null; // the blocks of the conversion under way

  // The core hands over each block as it is written; `p` points into the module's memory,
  // which is reused and may move, so it is copied at once.
  Module.rastlinDesign = {
    write(p, n) {
      design.blocks.push(Module.HEAPU8.slice(p, p + n));
      design.size += n;
      if (design.onprogress) design.onprogress(design.size);
    },
    // A row that turned out short is taken back.
    cut(size) {
      while (design.size > size) {
        const last = design.blocks[design.blocks.length - 1];
        const keep = Math.max(0, last.length - (design.size - size));
        design.size -= last.length - keep;
        if (keep === 0) design.blocks.pop();
        else design.blocks[design.blocks.length - 1] = last.slice(0, keep);
      }
    },
  };

  function join(blocks, size) {
    const all = new Uint8Array(size);
    let at = 0;
    for (const b of blocks) {
      all.set(b, at);
      at += b.length;
    }
    return all;
  }

  function cstring(text) {
    const n = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(n);
    Module.stringToUTF8(text, p, n);
    return p;
  }

  // bmp: Uint8Array, the bitmap file's bytes. settings: [scale, level, x, y] as typed.
  // onprogress(bytes): called as the design grows.
  // Returns { status, message, design, blocks }: the command line's status (0 on success),
  // the core's message line without its line end ('' on success), every byte the output
  // received (on a failure, what the command line leaves in its output file), and the
  // same bytes as the blocks written, in order.
  function convert(bmp, settings, onprogress = null) {
    design = { blocks: [], size: 0, onprogress };
    const pointers = [];
    try {
      const at = Module._malloc(Math.max(1, bmp.length));
      pointers.push(at);
      Module.HEAPU8.set(bmp, at);
      for (const t of settings) pointers.push(cstring(String(t)));
      const status = Module._rastlin_web_convert(at, bmp.length, ...pointers.slice(1, 5));
      const message = Module.UTF8ToString(Module._rastlin_web_message());
      return { status, message, design: join(design.blocks, design.size), blocks: design.blocks };
    } finally {
      for (const p of pointers) Module._free(p);
      design = null;
    }
  }

  function setting(text) {
    const p = cstring(String(text));
    try {
      return Module._rastlin_web_setting(p);
    } finally {
      Module._free(p);
    }
  }

  return { convert, setting };
}

if (typeof module === 'object' && module.exports) module.exports = { rastlinSession };
