// The page's worker: keeps the image, makes the 1-bit bitmap, runs the core and reads the
// design back for the preview, so that the page never waits on any of it.
'use strict';

// Segments the page strokes; a denser design comes as canvas pixels instead.
const STROKES = 150000;

let session = null;
let image = null; // { width, height, lum, opaque }
const ready = createRastlin().then((Module) => {
  session = rastlinSession(Module);
});

function progress(id, stage, bytes) {
  postMessage({ type: 'progress', id, stage, bytes });
}

// The bitmap as the page shows it, set pixels dark on white, ready to put on its canvas.
function picture({ width, height, set }) {
  if (!width || !height) return null;
  const img = new ImageData(width, height);
  const px = new Uint32Array(img.data.buffer);
  for (let i = 0; i < set.length; i++) px[i] = set[i] ? 0xff2b231d : 0xffffffff; // ABGR
  const c = new OffscreenCanvas(width, height);
  c.getContext('2d').putImageData(img, 0, 0);
  return c.transferToImageBitmap();
}

function convert(msg) {
  const { id, settings } = msg;
  let bmp;
  let pixels;
  if (msg.bmp) {
    bmp = new Uint8Array(msg.bmp);
  } else {
    progress(id, 'Making the 1-bit bitmap', 0);
    const set = threshold(image.lum, image.opaque, msg.level, msg.invert, msg.transparent);
    bmp = encodeBmp(set, image.width, image.height, session.setting(settings[0]));
    pixels = { width: image.width, height: image.height, set };
  }
  progress(id, 'Converting', 0);
  const start = performance.now();
  let last = 0;
  const r = session.convert(bmp, settings, (bytes) => {
    const now = Date.now();
    if (now - last > 100) {
      last = now;
      progress(id, 'Converting', bytes);
    }
  });
  const converted = performance.now();
  const reply = {
    type: 'done', id, status: r.status, message: r.message, seconds: (converted - start) / 1000,
    values: settings.map((t) => session.setting(t)),
    bmp: bmp.buffer,
  };
  const transfer = [bmp.buffer];
  if (r.status === 0) {
    if (!pixels) pixels = decodeMono(bmp);
    reply.design = r.design.buffer;
    transfer.push(reply.design);
  }
  if (pixels) {
    reply.pixels = { width: pixels.width, height: pixels.height, picture: picture(pixels) };
    if (reply.pixels.picture) transfer.push(reply.pixels.picture);
  }
  // The design can be had now; the preview follows, read from the blocks as written.
  postMessage(reply, transfer);
  if (r.status === 0) {
    try {
      preview(id, r.blocks, msg.view);
    } catch (err) {
      // The design is the page's already; only the picture of it is lost.
      postMessage({ type: 'preview', id, failed: String((err && err.message) || err) });
    }
  }
}

function preview(id, blocks, { width, height, margin }) {
  const start = performance.now();
  progress(id, 'Reading the design back for the preview', 0);
  const d = readDesign(blocks);
  const reply = { type: 'preview', id, items: d.items, box: d.box };
  if (d.segs.length > 5 * STROKES) {
    reply.raster = { width, height, cover: rasterDesign(d.segs, d.box, width, height, margin) };
  } else {
    reply.segs = d.segs;
  }
  reply.seconds = (performance.now() - start) / 1000;
  postMessage(reply, [reply.raster ? reply.raster.cover.buffer : reply.segs.buffer]);
}

onmessage = async (e) => {
  const msg = e.data;
  try {
    await ready;
    if (msg.type === 'image') {
      const { width, height } = msg.bitmap;
      const g = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
      g.drawImage(msg.bitmap, 0, 0);
      msg.bitmap.close();
      const { lum, opaque } = luminance(g.getImageData(0, 0, width, height).data);
      image = { width, height, lum, opaque };
      postMessage({ type: 'image', id: msg.id, otsu: otsu(lum, opaque) });
    } else if (msg.type === 'convert') {
      convert(msg);
    }
  } catch (err) {
    postMessage({ type: 'error', id: msg.id, message: String((err && err.message) || err) });
  }
};
