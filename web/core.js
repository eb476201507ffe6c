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

  let runs = null; // the runs of the trace under way
  Module.rastlinRuns = {
    take(p, n) {
      if (runs.count + n > runs.v.length) {
        const more = new Float64Array(Math.max(2 * runs.v.length, runs.count + n));
        more.set(runs.v.subarray(0, runs.count));
        runs.v = more;
      }
      runs.v.set(Module.HEAPF64.subarray(p >> 3, (p >> 3) + n), runs.count);
      runs.count += n;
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
  // Returns { status, message, outcome, design, blocks }: the command line's status (0 on
  // success), its message line without its line end ('' on success), the outcome's name
  // ('none' on success, else the fault's: 'notwindows', 'readerror', ...), every byte the
  // output received (on a failure, what the command line leaves in its output file), and
  // the same bytes as the blocks written, in order.
  function convert(bmp, settings, onprogress = null) {
    design = { blocks: [], size: 0, onprogress };
    const pointers = [];
    try {
      const at = Module._malloc(Math.max(1, bmp.length));
      pointers.push(at);
      Module.HEAPU8.set(bmp, at);
      for (const t of settings) pointers.push(cstring(String(t)));
      const status = Module._rastlin_web_convert(at, bmp.length, ...pointers.slice(1, 5));
      return { status, ...ended(), design: join(design.blocks, design.size), blocks: design.blocks };
    } finally {
      for (const p of pointers) Module._free(p);
      design = null;
    }
  }

  function ended() {
    return {
      message: Module.UTF8ToString(Module._rastlin_web_message()),
      outcome: Module.UTF8ToString(Module._rastlin_web_outcome()),
    };
  }

  // The bitmap's bytes copied into the module for the length of `body(at)`.
  function withBytes(bmp, body) {
    const at = Module._malloc(Math.max(1, bmp.length));
    try {
      Module.HEAPU8.set(bmp, at);
      return body(at);
    } finally {
      Module._free(at);
    }
  }

  // The runs a conversion of `bmp` writes items for: { status, message, outcome, runs },
  // runs a Float64Array of (row from the bottom, first column, length) triples.
  function trace(bmp) {
    runs = { v: new Float64Array(3 * 4096), count: 0 };
    try {
      const status = withBytes(bmp, (at) => Module._rastlin_web_trace(at, bmp.length));
      return { status, ...ended(), runs: runs.v.slice(0, runs.count) };
    } finally {
      runs = null;
    }
  }

  // The bitmap's layout as a conversion reads it, from its header alone: { outcome (null
  // when its rows are read), infosize, planes, bitcount, colours, tablebytes, rowstart,
  // rowbytes, rows, pixels, pixelbytes, topdown }.
  function inspect(bmp) {
    const out = Module._malloc(12 * 8);
    try {
      withBytes(bmp, (at) => Module._rastlin_web_inspect(at, bmp.length, out));
      const v = Module.HEAPF64.slice(out >> 3, (out >> 3) + 12);
      const outcome = Module.UTF8ToString(Module._rastlin_web_outcomename(v[0]));
      const [, infosize, planes, bitcount, colours, tablebytes, rowstart, rowbytes, rows, pixels,
        pixelbytes, topdown] = v;
      return {
        outcome: outcome === 'none' ? null : outcome, infosize, planes, bitcount, colours,
        tablebytes, rowstart, rowbytes, rows, pixels, pixelbytes, topdown: topdown === 1,
      };
    } finally {
      Module._free(out);
    }
  }

  // Where the runs of a conversion with these settings (as typed) lie on the board:
  // { x, y, pitch, width, reach }: the run of n pixels from column d of row h is the line
  // from (x + pitch * d, y + pitch * h) to pitch * (n - 1) + reach mils right of it.
  function placement(settings) {
    const pointers = settings.map((t) => cstring(String(t)));
    const out = Module._malloc(5 * 8);
    try {
      Module._rastlin_web_placement(...pointers, out);
      const [x, y, pitch, width, reach] = Module.HEAPF64.slice(out >> 3, (out >> 3) + 5);
      return { x, y, pitch, width, reach };
    } finally {
      Module._free(out);
      for (const p of pointers) Module._free(p);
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

  return { convert, trace, inspect, placement, setting };
}

if (typeof module === 'object' && module.exports) module.exports = { rastlinSession };
