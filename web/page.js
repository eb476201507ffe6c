// The page: takes an image, asks the worker for the bitmap and the design, and shows both.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const MM_PER_MIL = 0.0254;
  const FAB_MINIMUM = 5; // mils: a typical minimum line width
  const workerSource = ['src-core', 'src-imaging', 'src-session', 'src-worker']
    .map((id) => $(id).textContent)
    .join('\n;\n');

  let worker = null;
  let asked = 0;
  const waiting = new Map();
  let source = null; // { name, bytes, asIs, img, width, height }
  let imageKey = null;
  let autoLevel = 127;
  let levelChosen = false;
  let result = null;
  let running = false;
  let again = false;
  let shown = 0; // the request whose result is on screen, and whose preview is awaited

  function startWorker() {
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'preview') {
        if (m.id === shown) showPreview(m);
        return;
      }
      if (m.type === 'progress' && m.id === shown) {
        busy(`${m.stage}…`);
        return;
      }
      const w = waiting.get(m.id);
      if (!w) return;
      if (m.type === 'progress') {
        const mb = m.bytes ? ` · ${(m.bytes / 1048576).toFixed(1)} MB written` : '';
        busy(`${m.stage}…${mb}`);
        return;
      }
      waiting.delete(m.id);
      if (m.type === 'error') w.reject(new Error(m.message));
      else w.resolve(m);
    };
    worker.onerror = (e) => {
      e.preventDefault();
      lostWorker(e.message || 'the converter stopped');
    };
  }

  function lostWorker(why) {
    const pending = [...waiting.values()];
    waiting.clear();
    for (const w of pending) w.reject(new Error(why));
    worker.terminate();
    imageKey = null;
    startWorker();
  }

  function ask(msg, transfer = []) {
    const id = ++asked;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...msg, id }, transfer);
    });
  }

  // ---- status and results --------------------------------------------------------------

  function setState(state) {
    document.body.dataset.state = state;
  }

  function busy(text) {
    $('progress').hidden = false;
    $('status-text').textContent = text;
  }

  function idle(text) {
    $('progress').hidden = true;
    $('status-text').textContent = text;
  }

  function showError(text) {
    $('error').textContent = text;
    $('error').hidden = false;
  }

  function offerDownloads(on) {
    $('get-asc').disabled = !on;
    $('get-bmp').disabled = !on;
    const name = source ? source.name : 'design';
    $('get-asc').textContent = on ? `Download ${name}.asc` : 'Download design (.asc)';
    $('get-bmp').textContent = on ? `Download ${name}.bmp` : 'Download bitmap (.bmp)';
  }

  const number = (v) => v.toLocaleString('en-US');
  const mm = (mils) => (mils * MM_PER_MIL).toFixed(2);
  const took = (s) => (s < 1 ? `${Math.max(1, Math.round(s * 1000))} ms` : `${s.toFixed(1)} s`);

  function settingTexts() {
    return ['scale', 'layer', 'xoff', 'yoff'].map((id) => $(id).value);
  }

  function scaleValue() {
    return readSetting($('scale').value);
  }

  function warn() {
    const s = scaleValue();
    const w = $('warning');
    if (s <= 0) {
      w.textContent = `The scale reads as ${s}: the lines get no usable width and the pixels no spacing.`;
    } else if (s < FAB_MINIMUM) {
      w.textContent = `${s}-mil lines are below ${FAB_MINIMUM} mils, a typical fab minimum line ` +
        'width: check your fab\'s rules for this level before you use them.';
    } else {
      w.hidden = true;
      return;
    }
    w.hidden = false;
  }

  function quote(t) {
    return /^[A-Za-z0-9_.+-]+$/.test(t) ? t : `'${t.replace(/'/g, "'\\''")}'`;
  }

  // ---- the image -------------------------------------------------------------------------

  function targetSize() {
    const s = scaleValue();
    const t = parseFloat($('target').value);
    if (!(t > 0) || s <= 0) return { width: source.width, height: source.height };
    const mils = $('unit').value === 'mm' ? t / MM_PER_MIL : t;
    const width = Math.max(1, Math.round(mils / s));
    const height = Math.max(1, Math.round((source.height * width) / source.width));
    return { width, height };
  }

  // The image at the size wanted, resampled by the browser off this thread; the worker
  // reads its pixels.
  function bitmapOf(img, width, height) {
    return createImageBitmap(img, { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
  }

  function sniffType(bytes, given) {
    if (given) return given;
    const head = new TextDecoder().decode(bytes.subarray(0, 512));
    return /<svg[\s>]/.test(head) ? 'image/svg+xml' : 'application/octet-stream';
  }

  async function decode(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: sniffType(bytes, type) }));
    const img = new Image();
    img.src = url;
    try {
      await img.decode();
    } catch (e) {
      URL.revokeObjectURL(url);
      return null;
    }
    let width = img.naturalWidth;
    let height = img.naturalHeight;
    if (!width || !height) {
      // An SVG without a size of its own: give it one to draw at.
      width = height = 1024;
    }
    return { img, url, width, height };
  }

  let opened = null; // { name, bytes, type }: what open() last had, to open again

  async function open(name, bytes, type) {
    opened = { name, bytes, type };
    shown = 0;
    $('hint').hidden = true;
    const stem = name.replace(/\.[^.]*$/, '') || 'design';
    setState('busy');
    if (source && source.url) URL.revokeObjectURL(source.url);
    source = null;
    result = null;
    imageKey = null;
    levelChosen = false;
    $('source').textContent = name;
    $('error').hidden = true;
    offerDownloads(false);
    clearViews();
    const mono = classicMono(bytes) && $('take-mono').checked;
    const decoded = mono ? null : await decode(bytes, type);
    if (opened.bytes !== bytes) return; // another file came meanwhile
    if (!mono && !decoded) {
      if (bytes[0] === 0x42 && bytes[1] === 0x4d) {
        // A bitmap the browser cannot draw: let the core say what it makes of it.
        source = { name: stem, bytes, asIs: true };
      } else {
        setState('failed');
        idle('');
        showError(`${name} is not an image this browser can read. Open a PNG, JPEG, GIF, ` +
          'WebP, SVG or BMP file.');
        return;
      }
    } else if (mono) {
      source = { name: stem, bytes, asIs: true };
    } else {
      source = { name: stem, bytes, asIs: false, ...decoded };
      $('orig').src = decoded.url;
    }
    $('asis').hidden = !source.asIs;
    for (const id of ['level', 'otsu', 'invert', 'transparent', 'target', 'unit', 'original']) {
      $(id).disabled = source.asIs;
    }
    refresh();
  }

  // ---- conversion --------------------------------------------------------------------------

  async function refresh() {
    warn();
    if (!source) return;
    shown = 0; // a preview still on its way is for settings no longer shown
    if (running) {
      again = true;
      return;
    }
    running = true;
    setState('busy');
    offerDownloads(false);
    try {
      do {
        again = false;
        if (source) await convertOnce(); // none while the next file is still being read
      } while (again);
    } finally {
      running = false;
    }
  }

  // One run for the current settings; a result for a file no longer open is dropped.
  async function convertOnce() {
    const src = source;
    const settings = settingTexts();
    const job = { type: 'convert', name: src.name, settings, view: designView() };
    try {
      if (src.asIs) {
        const copy = src.bytes.slice();
        job.bmp = copy.buffer;
        busy('Converting…');
        const r = await ask(job, [copy.buffer]);
        if (src === source) show(r, settings);
        return;
      }
      const size = targetSize();
      const key = `${size.width}x${size.height}`;
      if (key !== imageKey) {
        busy('Reading the image…');
        const bitmap = await bitmapOf(src.img, size.width, size.height);
        const r = await ask({ type: 'image', bitmap }, [bitmap]);
        if (src !== source) return; // another file came meanwhile
        imageKey = key;
        autoLevel = r.otsu;
        if (!levelChosen) setLevel(autoLevel);
      }
      Object.assign(job, {
        level: Number($('level').value),
        invert: $('invert').checked,
        transparent: $('transparent').checked,
      });
      busy('Converting…');
      const r = await ask(job);
      if (src === source) show(r, settings);
    } catch (e) {
      // The module may be left aborted (out of memory, say): start afresh for the next run.
      lostWorker(e.message);
      result = null;
      setState('failed');
      idle('');
      showError(`The conversion stopped: ${e.message}`);
    }
  }

  function show(r, settings) {
    if (again) return; // a newer request follows at once
    shown = r.id;
    $('console').textContent = r.status ? `status ${r.status}: ${r.message}` : 'status 0';
    const name = source.name;
    $('command').textContent =
      ['rastlin', `${name}.bmp`, `${name}.asc`, ...settings].map(quote).join(' ');
    if (r.pixels) drawBitmap(r.pixels);
    const s = r.values[0];
    if (r.pixels) {
      const { width, height } = r.pixels;
      $('size-px').textContent = `${number(width)} × ${number(height)} px`;
      $('size-board').textContent =
        `${number(width * s)} × ${number(height * s)} mils (${mm(width * s)} × ${mm(height * s)} mm)`;
    }
    $('items').textContent = '–';
    $('extent').textContent = '–';
    if (r.status !== 0) {
      result = null;
      showError(`The core stopped with status ${r.status}: ${r.message}`);
      setState('failed');
      idle('Failed: no design to download.');
      clearDesign();
      return;
    }
    $('error').hidden = true;
    result = { name, design: new Uint8Array(r.design), bmp: new Uint8Array(r.bmp), seconds: r.seconds };
    offerDownloads(true);
    // Still 'busy' for whoever waits on the page: the preview is on its way.
    busy(`Converted in ${took(r.seconds)}; reading the design back for the preview…`);
  }

  function showPreview(m) {
    if (!result) return;
    if (m.failed) {
      idle(`Converted in ${took(result.seconds)}; the preview could not be drawn: ${m.failed}`);
      setState('done');
      return;
    }
    $('items').textContent = number(m.items);
    if (m.box) {
      const w = m.box[2] - m.box[0];
      const h = m.box[3] - m.box[1];
      $('extent').textContent = `${number(w)} × ${number(h)} mils (${mm(w)} × ${mm(h)} mm)`;
    } else {
      $('extent').textContent = 'empty: no set pixels';
    }
    design = m;
    drawDesign();
    idle(`Ready: ${number(m.items)} items, ${number(result.design.length)} bytes; converted in ` +
      `${took(result.seconds)}, read back for the preview in ${took(m.seconds)}.`);
    setState('done');
  }

  function setLevel(v) {
    $('level').value = v;
    $('level-value').textContent = v;
  }

  // ---- previews ----------------------------------------------------------------------------

  let design = null;

  function clearViews() {
    const b = $('bitmap');
    b.width = b.height = 0;
    $('orig').removeAttribute('src');
    $('original').checked = false;
    showOriginal();
    for (const id of ['size-px', 'size-board', 'items', 'extent']) $(id).textContent = '–';
    clearDesign();
  }

  function clearDesign() {
    design = null;
    $('design-note').textContent = '';
    drawDesign();
  }

  function drawBitmap({ width, height, picture }) {
    const c = $('bitmap');
    c.width = picture ? width : 0;
    c.height = picture ? height : 0;
    if (picture) c.getContext('bitmaprenderer').transferFromImageBitmap(picture);
  }

  function designView() {
    const stage = $('design-stage');
    const dpr = window.devicePixelRatio || 1;
    return {
      width: Math.max(1, Math.round(stage.clientWidth * dpr)),
      height: Math.max(1, Math.round(stage.clientHeight * dpr)),
      margin: Math.round(16 * dpr),
    };
  }

  function drawDesign() {
    const c = $('design');
    const view = designView();
    c.width = view.width;
    c.height = view.height;
    const g = c.getContext('2d');
    g.clearRect(0, 0, c.width, c.height);
    if (!design || !design.box) return;
    const copper = getComputedStyle(document.body).getPropertyValue('--copper').trim();
    g.strokeStyle = copper;
    if (design.segs) {
      const { X, Y, k } = fit(design.box, c.width, c.height, view.margin);
      const segs = design.segs;
      g.lineCap = 'round';
      let width = NaN;
      g.beginPath();
      for (let i = 0; i < segs.length; i += 5) {
        if (segs[i + 4] !== width) {
          g.stroke();
          g.beginPath();
          width = segs[i + 4];
          g.lineWidth = Math.max(width * k, 0.5);
        }
        g.moveTo(X(segs[i]), Y(segs[i + 1]));
        g.lineTo(X(segs[i + 2]), Y(segs[i + 3]));
      }
      g.stroke();
    } else {
      // Drawn for the canvas as it was when converted; stretched if it changed since.
      const { width, height, cover } = design.raster;
      const img = new ImageData(width, height);
      const px = new Uint32Array(img.data.buffer);
      const rgb = parseInt(copper.slice(1), 16);
      const ink = 0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16);
      for (let i = 0; i < cover.length; i++) if (cover[i]) px[i] = ink;
      const off = new OffscreenCanvas(width, height);
      off.getContext('2d').putImageData(img, 0, 0);
      g.drawImage(off, 0, 0, c.width, c.height);
    }
    const [x0, y0, x1, y1] = design.box;
    $('design-note').textContent =
      `X ${number(x0)} to ${number(x1)}, Y ${number(y0)} to ${number(y1)} mils`;
  }

  function showOriginal() {
    const on = $('original').checked && source && !source.asIs;
    $('orig').hidden = !on;
    $('bitmap').hidden = !!on;
  }

  // ---- downloads ---------------------------------------------------------------------------

  function save(bytes, filename, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = filename;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- wiring ------------------------------------------------------------------------------

  let timer = 0;
  function soon() {
    warn();
    // Whatever is shown is out of date until the new result is in.
    if (source) {
      setState('busy');
      offerDownloads(false);
      shown = 0;
    }
    clearTimeout(timer);
    timer = setTimeout(refresh, 80);
  }

  async function openFile(file) {
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    await open(file.name, bytes, file.type);
  }

  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    openFile($('file').files[0]);
    $('file').value = '';
  });
  $('example').addEventListener('click', () => {
    const hex = $('example-bmp').textContent.trim();
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    open('logo.bmp', bytes, 'image/bmp');
  });
  $('level').addEventListener('input', () => {
    levelChosen = true;
    $('level-value').textContent = $('level').value;
    soon();
  });
  $('otsu').addEventListener('click', () => {
    levelChosen = false;
    setLevel(autoLevel);
    soon();
  });
  for (const id of ['invert', 'transparent', 'unit']) $(id).addEventListener('change', soon);
  for (const id of ['target', 'scale', 'layer', 'xoff', 'yoff']) $(id).addEventListener('input', soon);
  $('original').addEventListener('change', showOriginal);
  $('take-mono').addEventListener('change', () => {
    if (opened) open(opened.name, opened.bytes, opened.type);
  });
  $('get-asc').addEventListener('click', () => {
    if (result) save(result.design, `${result.name}.asc`, 'text/plain');
  });
  $('get-bmp').addEventListener('click', () => {
    if (result) save(result.bmp, `${result.name}.bmp`, 'image/bmp');
  });

  let depth = 0;
  window.addEventListener('dragenter', (e) => {
    e.preventDefault();
    depth++;
    $('drop').hidden = false;
  });
  window.addEventListener('dragleave', () => {
    if (--depth <= 0) {
      depth = 0;
      $('drop').hidden = true;
    }
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    $('drop').hidden = true;
    openFile(e.dataTransfer.files[0]);
  });
  new ResizeObserver(() => drawDesign()).observe($('design-stage'));

  startWorker();
  warn();
})();
