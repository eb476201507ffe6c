// The library compiled to WebAssembly, on bytes: the bitmap in; the design, the runs it
// draws, the bitmap's layout and the settings as the core reads them out. Used by the
// page's worker, the page and the node tests alike: every rule of the format is the
// core's, and this is the way to it.

// `Module` is what createRastlin() (the compiled core) resolves to.
export function rastlinSession(Module) {
  let design = null; // the blocks of the conversion under way

  // The core hands over each block as it is written; `p` points into the module's memory,
  // which is reused and may move, so it is copied at once. Returns the bytes taken: none
  // once the design would pass `most` bytes or memory for the copy runs out, which the
  // core then reports as a write error.
  Module.rastlinDesign = {
    write(p, n) {
      if (design.size + n > design.most) {
        design.full = true;
        return 0;
      }
      let block = design.spare.pop();
      try {
        // A spare block of the size is written over: a fresh one costs the browser more
        // than the copy, and a large design is hundreds of them.
        if (block && block.length === n) block.set(Module.HEAPU8.subarray(p, p + n));
        else block = Module.HEAPU8.slice(p, p + n);
      } catch (e) {
        if (!(e instanceof RangeError)) throw e;
        design.full = true;
        return 0;
      }
      design.blocks.push(block);
      design.size += n;
      if (design.onprogress) design.onprogress(design.size);
      return n;
    },
    // Bytes already given written over, leaving the end where it is: the part form's piece
    // count, filled in once the last row is written. The blocks are patched where they lie.
    rewrite(at, p, n) {
      if (at + n > design.size) return false;
      let start = 0;
      for (const block of design.blocks) {
        const end = start + block.length;
        if (end > at && start < at + n) {
          const from = Math.max(at, start);
          const to = Math.min(at + n, end);
          block.set(Module.HEAPU8.subarray(p + (from - at), p + (to - at)), from - start);
        }
        if (end >= at + n) break;
        start = end;
      }
      return true;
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

  let runs = null; // the runs of the trace under way: copies of the batches handed over
  Module.rastlinRuns = {
    take(p, n) {
      runs.chunks.push(Module.HEAPU32.slice(p >> 2, (p >> 2) + n));
      runs.count += n;
    },
  };

  let shapes = null; // the shapes of the shape trace under way, each as its words
  Module.rastlinShapes = {
    take(p, n) {
      shapes.list.push(Module.HEAPU32.slice(p >> 2, (p >> 2) + n));
    },
  };
  function cstring(text) {
    const n = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(n);
    Module.stringToUTF8(text, p, n);
    return p;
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

  // bmp: Uint8Array, the bitmap file's bytes. settings: [scale, level, x, y] as typed.
  // form: 'lines' (loose lines) or 'part' (one part named after `name`, as partname()
  // makes it). more: the drawings after the settings' own, [{ level, width }], each a
  // whole number a setting holds. onprogress(bytes): called as the design grows. most: the
  // most bytes of design to keep. spare: blocks of an earlier design, no longer used
  // elsewhere, which this one may write over (it empties the array).
  // Returns { status, message, outcome, blocks, size, full, design }: the command line's
  // status (0 on success), its message line without its line end ('' on success), the
  // outcome's name ('none' on success, else the fault's: 'notwindows', 'readerror', ...),
  // every byte the output received (on a failure, what the command line leaves in its
  // output file) as the blocks written, in order, and their count; full when the design
  // went past `most` (the outcome is then 'writeerror'); and `design`, the blocks joined
  // into one array, made when asked for.
  // shapes: each region of set pixels a filled shape, as --shapes writes it.
  function convert(bmp, settings, { form = 'lines', name = '', more = [], shapes = false,
    onprogress = null, most = Infinity, spare = [] } = {}) {
    if (form !== 'lines' && form !== 'part') throw new Error(`no form ${form}`);
    for (const d of more) {
      if (!(Number.isInteger(d.level) && Number.isInteger(d.width) && setting(String(d.level)) === d.level &&
        setting(String(d.width)) === d.width)) {
        throw new Error(`a drawing's level and width are whole numbers a setting holds, not ${JSON.stringify(d)}`);
      }
    }
    design = { blocks: [], size: 0, onprogress, most, full: false, spare };
    const texts = settings.map((t) => cstring(String(t)));
    const list = Module._malloc(4 * texts.length);
    const named = cstring(String(name));
    const pairs = Module._malloc(Math.max(1, 8 * more.length));
    try {
      Module.HEAPU32.set(texts, list >> 2);
      Module.HEAP32.set(more.flatMap((d) => [d.level, d.width]), pairs >> 2);
      const status = withBytes(bmp, (at) => Module._rastlin_web_convert(at, bmp.length, list,
        form === 'part' ? 1 : 0, named, pairs, more.length, shapes ? 1 : 0));
      const { blocks, size, full } = design;
      let joined = null;
      return {
        status, ...ended(), blocks, size, full,
        get design() {
          return joined || (joined = join(blocks, size));
        },
      };
    } finally {
      Module._free(pairs);
      Module._free(named);
      Module._free(list);
      for (const p of texts) Module._free(p);
      spare.length = 0; // what was not written over goes now, not with the next design
      design = null;
    }
  }

  // The runs a conversion of `bmp` writes items for: { status, message, outcome, runs },
  // runs a Uint32Array of (row from the bottom, first column, length) triples.
  function trace(bmp) {
    runs = { chunks: [], count: 0 };
    try {
      const status = withBytes(bmp, (at) => Module._rastlin_web_trace(at, bmp.length));
      const all = new Uint32Array(runs.count);
      let at = 0;
      for (const c of runs.chunks) {
        all.set(c, at);
        at += c.length;
      }
      return { status, ...ended(), runs: all };
    } finally {
      runs = null;
    }
  }

  // The shapes a conversion of `bmp` with shapes writes items for: { status, message,
  // outcome, shapes }, shapes a list of Uint32Arrays, one a shape: its ring count, each
  // ring's corner count (the outline first, then each hole), then every corner's X and Y on
  // the pixels' edges, rows from the bottom; shapeAt() places them on the board.
  function traceShapes(bmp) {
    shapes = { list: [] };
    try {
      const status = withBytes(bmp, (at) => Module._rastlin_web_traceshapes(at, bmp.length));
      return { status, ...ended(), shapes: shapes.list };
    } finally {
      shapes = null;
    }
  }

  // How many shapes and rings (outlines and holes) traceShapes() would hand over:
  // { status, message, outcome, shapes, rings }.
  function countShapes(bmp) {
    const out = Module._malloc(2 * 8);
    try {
      const status = withBytes(bmp, (at) => Module._rastlin_web_countshapes(at, bmp.length, out));
      const [shapes, rings] = Module.HEAPF64.slice(out >> 3, (out >> 3) + 2);
      return { status, ...ended(), shapes, rings };
    } finally {
      Module._free(out);
    }
  }

  // Where edge `edge` of the pixels lies on the board along X (from the X offset as read)
  // or Y, for the scale as typed.
  function shapeAt(start, scale, edge) {
    const p = cstring(String(scale));
    try {
      return Module._rastlin_web_shapeat(start, p, edge);
    } finally {
      Module._free(p);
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

  // A setting's text as the core reads it: a whole number the settings can hold.
  function setting(text) {
    const p = cstring(String(text));
    try {
      return Module._rastlin_web_setting(p);
    } finally {
      Module._free(p);
    }
  }

  // The name a part gets from `text`, decal, part type and reference alike: PADS's
  // letters, digits and _, at most 16 of them.
  function partname(text) {
    const p = cstring(String(text));
    try {
      return Module.UTF8ToString(Module._rastlin_web_partname(p));
    } finally {
      Module._free(p);
    }
  }

  // Whether a drawing on `level` (a whole number a setting holds) is written as copper in a
  // design of `form` with `count` drawings more (and shapes), as convert() writes it.
  function copper(level, form, count, shapes = false) {
    return Module._rastlin_web_copper(level, form === 'part' ? 1 : 0, count, shapes ? 1 : 0) === 1;
  }

  return { convert, trace, traceShapes, countShapes, shapeAt, inspect, placement, setting, partname, copper };
}

function join(blocks, size) {
  const all = new Uint8Array(size);
  let at = 0;
  for (const b of blocks) {
    all.set(b, at);
    at += b.length;
  }
  return all;
}
