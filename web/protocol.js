// What the page and its worker say to each other: every message is one of these types with
// exactly these fields, made by message() and taken apart by dispatch(), so that neither
// side can send what the other does not read.
const TYPES = {
  // Page to worker.
  canvases: ['bitmap', 'design'], // the two OffscreenCanvases, the worker's from now on
  // { k (0: fit), cx, cy, dpr }, each canvas's [width, height], and whether the bitmap's
  // preview shows the original image instead
  view: ['view', 'sizes', 'original'],
  run: ['id', 'file', 'options'], // a run for these options; file: a new file, or null
  raster: ['id', 'bitmap'], // the SVG drawn as asked (an ImageBitmap), or null
  recycle: ['blocks'], // an old design's blocks, handed back to be written over or let go
  // Worker to page.
  progress: ['id', 'stage'],
  rasterize: ['id', 'width', 'height'], // draw the run's SVG at this size
  opened: ['id', 'info'], // how the file is taken
  converted: ['id', 'offer'], // the bitmap and design (its blocks) offered, and what they are
  drawn: ['id', 'which'], // the preview 'bitmap' or 'design' is drawn
  preview: ['id', 'items', 'counts', 'box', 'seconds'], // the design's preview is drawn
  failed: ['id', 'words', 'core'], // the run failed: the designer's words, the core's own
};

export function message(type, fields) {
  const names = TYPES[type];
  if (!names) throw new Error(`no message of type ${type}`);
  const given = Object.keys(fields);
  if (given.length !== names.length || !names.every((n) => n in fields)) {
    throw new Error(`a ${type} message has ${names.join(', ')}, not ${given.join(', ')}`);
  }
  return { type, ...fields };
}

// Calls handlers[m.type](m); a message of a type the receiver does not take is a fault.
export function dispatch(m, handlers) {
  const handle = TYPES[m && m.type] && handlers[m.type];
  if (!handle) throw new Error(`unexpected message ${JSON.stringify(m && m.type)}`);
  return handle(m);
}
