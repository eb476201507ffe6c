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
  // runs a Uint32Array of (row from the bottom, first column, length) triples. Their
  // extent, at the scale `scale` (as typed), is then extent()'s and anchorTo()'s.
  function trace(bmp, scale = '0') {
    runs = { chunks: [], count: 0 };
    const s = cstring(String(scale));
    try {
      const status = withBytes(bmp, (at) => Module._rastlin_web_trace(at, bmp.length, s));
      const all = new Uint32Array(runs.count);
      let at = 0;
      for (const c of runs.chunks) {
        all.set(c, at);
        at += c.length;
      }
      return { status, ...ended(), runs: all };
    } finally {
      Module._free(s);
      runs = null;
    }
  }

  // Texts copied into the module as an array of C strings for the length of `body(list)`.
  function withTexts(texts, body) {
    const pointers = texts.map((t) => cstring(String(t)));
    const list = Module._malloc(Math.max(4, 4 * pointers.length));
    try {
      Module.HEAPU32.set(pointers, list >> 2);
      return body(list, pointers.length);
    } finally {
      Module._free(list);
      for (const p of pointers) Module._free(p);
    }
  }

  // Room for `n` words of `type` ('f64', 'i32' or 'u32') for the length of `body(p)`,
  // returned with what body returned: [result, values].
  function withOut(n, type, body) {
    const p = Module._malloc(8 * Math.max(1, n));
    try {
      const r = body(p);
      const heap = type === 'f64' ? Module.HEAPF64 : type === 'i32' ? Module.HEAP32 : Module.HEAPU32;
      const shift = type === 'f64' ? 3 : 2;
      return [r, Array.from(heap.subarray(p >> shift, (p >> shift) + n))];
    } finally {
      Module._free(p);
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

  // The extent on the board of the last trace's runs, with these settings (as typed) and
  // lines `width` mils wide, strokes and round ends included: [x0, y0, x1, y1] in mils, or
  // null when nothing is drawn.
  function extent(settings, width) {
    const [count, box] = withTexts(settings, (list) => withOut(4, 'f64', (out) =>
      Module._rastlin_web_extent(list, width, out)));
    return count > 0 ? box : null;
  }

  const ANCHORED = ['corner', 'centre', 'bottom-left', 'bottom-right', 'top-left', 'top-right'];
  const prepfault = (i) => Module.UTF8ToString(Module._rastlin_web_prepfaultname(i));

  // The offsets that put the anchor `where` (one of ANCHORED) of the last trace's drawing
  // at the offsets typed in `settings`: { outcome ('none' or 'offsetsrange'), offsets:
  // [x, y], empty (nothing drawn: the offsets as typed) }.
  function anchorTo(settings, where) {
    const flag = Module._malloc(4);
    try {
      const [r, offsets] = withTexts(settings, (list) => withOut(2, 'i32', (out) =>
        Module._rastlin_web_anchor(list, ANCHORED.indexOf(where), out, flag)));
      return { outcome: prepfault(r), offsets, empty: Module.HEAP32[flag >> 2] === 1 };
    } finally {
      Module._free(flag);
    }
  }

  // An image in the module, as the preparation stage keeps it: { width, height, lum,
  // alpha (views of its planes, fresh at each read: the module's memory may move), dpi,
  // rows(y, rgba) to fill it, autoLevel(transparent), light(level), setDpi(across, down),
  // free() (nothing for one the core keeps itself: `owned` false) }.
  function pictureAt(handle, owned = true) {
    const facts = () => withOut(6, 'f64', (out) => Module._rastlin_web_picture_facts(handle, out))[1];
    const [width, height] = facts();
    const n = width * height;
    return {
      handle, width, height,
      get lum() {
        return Module.HEAPU8.subarray(facts()[2], facts()[2] + n);
      },
      get alpha() {
        return Module.HEAPU8.subarray(facts()[3], facts()[3] + n);
      },
      get dpi() {
        const f = facts();
        return f[4] > 0 && f[5] > 0 ? [f[4], f[5]] : null;
      },
      // RGBA rows (a Uint8ClampedArray or Uint8Array, width x 4 bytes a row) from row y on.
      rows(y, rgba) {
        return withBytes(rgba, (at) => Module._rastlin_web_rows(handle, y, rgba.length / (4 * width), at));
      },
      autoLevel: (transparent) => Module._rastlin_web_autolevel(handle, transparent ? 1 : 0),
      light: (level) => Module._rastlin_web_light(handle, level) === 1,
      setDpi: (across, down) => Module._rastlin_web_picture_dpi(handle, across, down),
      free: () => owned && Module._rastlin_web_picture_free(handle),
    };
  }

  // A clear image of width x height pixels to fill with rows(): { picture } or { outcome }
  // ('toolarge', 'nomemory', 'noimage').
  function picture(width, height) {
    const [handle, [problem]] = withOut(1, 'i32', (out) => Module._rastlin_web_picture(width, height, out));
    return handle ? { picture: pictureAt(handle) } : { outcome: prepfault(problem) };
  }

  // A 1-bit bitmap's set pixels as an image: { picture }, or { outcome } (a preparation
  // fault's name) or { bitmap } (the core's outcome for the bitmap: 'readerror', ...).
  function fromBitmap(bmp) {
    const [handle, [problem, bitmap]] = withBytes(bmp, (at) => withOut(2, 'i32', (out) =>
      Module._rastlin_web_frombitmap(at, bmp.length, out)));
    if (handle) return { picture: pictureAt(handle) };
    return problem ? { outcome: prepfault(problem) }
      : { bitmap: Module.UTF8ToString(Module._rastlin_web_outcomename(bitmap)) };
  }

  // What the last preparation made, for prepare() and prepareAt(): { outcome ('none', or a
  // fault's name: 'toolarge' with the size asked as width x height, 'badoption' naming the
  // option refused as `bad`, ...), bmp, width, height, level (the threshold used), offsets:
  // [x, y] after the anchor, empty, specks, pinholes, drawn, lost, detailLost, finest,
  // rect and map (how the frame's pixels map to the bitmap's), frame (the image resampled,
  // or null: the image itself; valid until the next preparation) }.
  function made(r, options, bad) {
    const v = withOut(23, 'f64', (out) => Module._rastlin_web_made(out))[1];
    const outcome = prepfault(r);
    const out = { outcome, width: v[0], height: v[1] };
    if (outcome === 'badoption') out.bad = options[bad];
    if (outcome !== 'none') return out;
    const at = Module._rastlin_web_made_bmp();
    return Object.assign(out, {
      bmp: Module.HEAPU8.slice(at, at + Module._rastlin_web_made_bytes()),
      level: v[2], offsets: [v[3], v[4]], empty: v[5] === 1, specks: v[6], pinholes: v[7],
      drawn: v[8], lost: v[9], detailLost: v[10] === 1, finest: v[11],
      rect: { x: v[12], y: v[13], w: v[14], h: v[15] },
      map: { W: v[0], H: v[1], ax: v[16], bx: v[17], cx: v[18], ay: v[19], by: v[20], cy: v[21] },
      frame: v[22] ? pictureAt(v[22], false) : null,
    });
  }

  // Prepares the image `pic` (picture()'s or fromBitmap()'s) with `options`, the
  // preparation as the command line spells it without its dashes ('threshold=auto',
  // 'width=25mm', 'invert', ...), and the settings as typed, at most `most` pixels.
  function prepare(pic, options, settings, most) {
    const bad = Module._malloc(4);
    try {
      const r = withTexts(options, (list, count) => withTexts(settings, (set) =>
        Module._rastlin_web_prepare(pic.handle, list, count, set, most, bad)));
      return made(r, options, Module.HEAP32[bad >> 2]);
    } finally {
      Module._free(bad);
    }
  }

  // The search for the size to draw an image that is drawn afresh at each size (an SVG):
  // fitStart on the image at its own size, fitNext on each size asked for, until done;
  // each returns { outcome, width, height (to draw next, or found), done }. The options
  // name the threshold's level itself, not 'auto'.
  function fit(start, pic, options, settings) {
    const bad = Module._malloc(4);
    try {
      const [r, [width, height, done]] = withTexts(options, (list, count) => withTexts(settings, (set) =>
        withOut(3, 'u32', (out) => Module._rastlin_web_fit(pic.handle, start ? 1 : 0, list, count, set, out, bad))));
      return { outcome: prepfault(r), width, height, done: done === 1 };
    } finally {
      Module._free(bad);
    }
  }
  const fitStart = (base, options, settings) => fit(true, base, options, settings);
  const fitNext = (drawn, options, settings) => fit(false, drawn, options, settings);

  // prepare() for an image drawn afresh at the size the last search found: `frame` that
  // image, `base` the image at its own size.
  function prepareAt(base, frame, options, settings, most) {
    const bad = Module._malloc(4);
    try {
      const r = withTexts(options, (list, count) => withTexts(settings, (set) =>
        Module._rastlin_web_prepareat(base.handle, frame.handle, list, count, set, most, bad)));
      return made(r, options, Module.HEAP32[bad >> 2]);
    } finally {
      Module._free(bad);
    }
  }

  // The command line's options for a preparation (its texts as prepare() takes them), with
  // `level` the level used: ['--threshold=120', '--width=25mm', ...].
  function optionWords(options, scale, level) {
    const s = cstring(String(scale));
    try {
      const text = withTexts(options, (list, count) =>
        Module.UTF8ToString(Module._rastlin_web_optionwords(list, count, s, level)));
      return text.split('\n').filter(Boolean);
    } finally {
      Module._free(s);
    }
  }

  // The pixels a clean-up size as typed ('12', '25mil', '0.5mm') comes to at the scale
  // typed: areas of fewer are cleaned up; -1 for a size the core does not read.
  function cleanPixels(size, scale) {
    return withTexts([size, scale], (list) => Module._rastlin_web_clean(
      Module.HEAPU32[list >> 2], Module.HEAPU32[(list >> 2) + 1]));
  }

  // The items (a part's pieces) of a design of `form` in `drawings` drawings, as strokes of
  // `runs` runs or, with `shapes` true, as filled shapes of `count.shapes` shapes of
  // `count.rings` rings, as convert() writes them.
  const items = ({ runs = 0, shapes = 0, rings = 0 }, form, drawings, asShapes = false) =>
    Module._rastlin_web_items(runs, shapes, rings, form === 'part' ? 1 : 0, drawings, asShapes ? 1 : 0);

  // The pixels an SVG of w x h mils is first drawn at, at the scale typed: [w, h].
  function drawSize(w, h, scale) {
    const s = cstring(String(scale));
    try {
      return withOut(2, 'f64', (out) => Module._rastlin_web_drawsize(w, h, s, out))[1];
    } finally {
      Module._free(s);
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

  // The name of `level` by PADS's default use ('' for none), and the colours, [r, g, b],
  // of a design's drawings on `levels` in order, with the board's: both as the preview
  // names and colours them.
  function levelName(level) {
    return Module.UTF8ToString(Module._rastlin_web_levelname(level));
  }
  const rgb = (w) => [(w >>> 16) & 255, (w >>> 8) & 255, w & 255];
  function levelColours(levels) {
    const p = Module._malloc(Math.max(1, 8 * levels.length));
    try {
      Module.HEAP32.set(levels, p >> 2);
      const board = Module._rastlin_web_levelcolours(p, levels.length, p + 4 * levels.length);
      const at = (p >> 2) + levels.length;
      return { board: rgb(board), colours: Array.from(Module.HEAPU32.subarray(at, at + levels.length), rgb) };
    } finally {
      Module._free(p);
    }
  }

  return {
    levelName, levelColours, convert, trace, traceShapes, countShapes, shapeAt, inspect, placement, setting, partname, extent,
    anchorTo, picture, fromBitmap, prepare, fitStart, fitNext, prepareAt, optionWords, cleanPixels,
    items, drawSize, copper,
  };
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
