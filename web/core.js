// The command line's own core on a bitmap given as bytes: its status, message and design.
// Used by the page's worker and by the node tests alike.
'use strict';

// The design goes to a character device that keeps each block the writer hands over and
// joins them once at the end: a growing in-memory file copies itself on every growth.
function rastlinSession(Module) {
  const FS = Module.FS;
  const device = FS.makedev(64, 0);
  let sink = null;
  FS.registerDevice(device, {
    open() {
      sink.opened = true;
    },
    close() {},
    write(stream, buffer, offset, length) {
      // `buffer` is the module's memory: copy now, it is reused and may move.
      sink.blocks.push(buffer.slice(offset, offset + length));
      sink.size += length;
      if (sink.onblock) sink.onblock(sink.size);
      return length;
    },
  });
  let runs = 0;

  function join(blocks, size) {
    const all = new Uint8Array(size);
    let at = 0;
    for (const b of blocks) {
      all.set(new Uint8Array(b.buffer, b.byteOffset, b.byteLength), at);
      at += b.byteLength;
    }
    return all;
  }

  function cstring(text) {
    const n = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(n);
    Module.stringToUTF8(text, p, n);
    return p;
  }

  function removeTree(path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const p = path + '/' + name;
      if (FS.isDir(FS.lstat(p).mode)) removeTree(p);
      else FS.unlink(p);
    }
    FS.rmdir(path);
  }

  // args: what follows the program name, as typed. files: name -> bytes, put in the
  // working folder. design: the name the design device gets, or null for none.
  // onprogress(bytes): called as the design grows.
  function run({ args, files = {}, design = null, onprogress = null }) {
    const dir = '/run' + ++runs;
    FS.mkdir(dir);
    FS.chdir(dir);
    sink = { blocks: [], size: 0, opened: false, onblock: onprogress };
    const pointers = [];
    try {
      for (const [name, bytes] of Object.entries(files)) FS.writeFile(name, bytes);
      if (design !== null) {
        try {
          FS.mkdev(design, 0o666, device);
        } catch (e) {
          // A name in a folder that is not there: the core reports it as the command
          // line would.
        }
      }
      const argv = ['rastlin', ...args];
      for (const a of argv) pointers.push(cstring(a));
      const table = Module._malloc(4 * (argv.length + 1));
      pointers.push(table);
      const words = new Uint32Array(Module.HEAPU8.buffer, table, argv.length + 1);
      pointers.slice(0, argv.length).forEach((p, i) => (words[i] = p));
      words[argv.length] = 0;

      const status = Module._rastlin_web_run(argv.length, table);
      const at = Module._rastlin_web_console();
      const size = Module._rastlin_web_console_size();
      const consoleBytes = Module.HEAPU8.slice(at, at + size);
      return {
        status,
        consoleBytes,
        console: new TextDecoder().decode(consoleBytes),
        // null when the core never opened it, as the command line leaves no file then.
        design: sink.opened ? join(sink.blocks, sink.size) : null,
        // The same bytes as written, for a reader that need not wait for the joined copy.
        blocks: sink.opened ? sink.blocks : null,
      };
    } finally {
      for (const p of pointers) Module._free(p);
      sink = null;
      FS.chdir('/');
      removeTree(dir);
    }
  }

  function setting(text) {
    const p = cstring(text);
    try {
      return Module._rastlin_web_setting(p);
    } finally {
      Module._free(p);
    }
  }

  // bmp: the bitmap file's bytes; settings: [scale, level, x, y] as typed. The message is
  // the core's line after its banner, '' on success; design is what the output received.
  function convert(bmp, settings, onprogress = null) {
    const r = run({
      args: ['in.bmp', 'out.asc', ...settings],
      files: { 'in.bmp': bmp },
      design: 'out.asc',
      onprogress,
    });
    // The banner ends with an empty line; the message, if any, is the line after it.
    const after = r.console.indexOf('\n\n');
    const rest = after < 0 ? '' : r.console.slice(after + 2);
    return {
      status: r.status,
      message: rest.split('\n')[0],
      design: r.design || new Uint8Array(0),
      blocks: r.blocks || [],
    };
  }

  return { convert, setting };
}

if (typeof module === 'object' && module.exports) module.exports = { rastlinSession };
