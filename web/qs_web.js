// The browser side of the web platform, put in front of the program's own JavaScript. It holds
// what C++ cannot reach through emscripten/html5.h: the 2D canvases and the decoded art and
// fonts, localStorage, the HTML name field, dialogs, the page's sizing and orientation, full
// screen and the screen wake lock. platform/web calls these through EM_JS; every call into a
// browser API that may refuse (storage, full screen, wake lock, links) is guarded, so a refusal
// leaves the game playing.
/* global Module, FS, HEAPU8, HEAPF64 */

var QS = {
  canvases: [null], // JS canvases by id; 0 is never used
  freeIds: [],
  images: {},       // decoded SVG art by file path: {img, w, h, vx, vy, bounds}
  fonts: {},        // font file path -> CSS family name of its FontFace
  answers: [],      // dialog answers not yet taken by the game: [id, index]
  fieldEvents: [],  // name field events not yet taken by the game: [kind, text]
  bufferW: 0, bufferH: 0, // the canvas's drawing buffer, fixed when the game starts
  started: false,
  firstFrameMs: -1,
  picturesReadyMs: -1, // performance.now() after the frame that finished the last picture
  framesDrawn: 0,
  wakeLock: null, wantAwake: false,
};

// ---- colours and 2D contexts ---------------------------------------------------------------

QS.css = function (argb) {
  argb >>>= 0;
  return 'rgba(' + ((argb >>> 16) & 255) + ',' + ((argb >>> 8) & 255) + ',' + (argb & 255) + ',' +
         ((argb >>> 24) / 255) + ')';
};

QS.newCanvas = function (w, h) {
  var c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  // A CPU-backed canvas: the pictures are drawn once at start and read back, and a GPU canvas
  // would turn every read into a stall.
  var x = c.getContext('2d', {willReadFrequently: true});
  var id = QS.freeIds.length ? QS.freeIds.pop() : QS.canvases.length;
  QS.canvases[id] = {c: c, x: x};
  return id;
};

QS.freeCanvas = function (id) {
  var e = QS.canvases[id];
  if (!e) return;
  e.c.width = e.c.height = 0; // gives the memory back at once on browsers that count it
  QS.canvases[id] = null;
  QS.freeIds.push(id);
};

QS.scratchContext = function () {
  if (!QS.scratch) QS.scratch = document.createElement('canvas').getContext('2d');
  return QS.scratch;
};

// A paint as C++ lays it out in doubles: kind, argb, x0, y0, x1, y1, cx, cy, radius, n, then n
// pairs of (offset, argb).
QS.paint = function (x, p) {
  var f = HEAPF64, i = p >> 3;
  var kind = f[i], argb = f[i + 1];
  if (kind === 0) return QS.css(argb);
  var g = kind === 1 ? x.createLinearGradient(f[i + 2], f[i + 3], f[i + 4], f[i + 5])
                     : x.createRadialGradient(f[i + 6], f[i + 7], 0, f[i + 6], f[i + 7], Math.max(0, f[i + 8]));
  var n = f[i + 9];
  for (var k = 0; k < n; ++k) {
    var off = f[i + 10 + 2 * k];
    g.addColorStop(Math.min(1, Math.max(0, isFinite(off) ? off : 0)), QS.css(f[i + 11 + 2 * k]));
  }
  return g;
};

QS.fill = function (id, shape, a, b, c, d, e, paint) {
  var x = QS.canvases[id].x;
  x.save();
  x.fillStyle = QS.paint(x, paint);
  x.beginPath();
  if (shape === 0) x.rect(a, b, c, d);
  else if (shape === 1) x.arc(a, b, c, 0, 2 * Math.PI);
  else {
    var r = e, x0 = a, y0 = b, x1 = a + c, y1 = b + d;
    x.moveTo(x1 - r, y0);
    x.arc(x1 - r, y0 + r, r, -Math.PI / 2, 0);
    x.arc(x1 - r, y1 - r, r, 0, Math.PI / 2);
    x.arc(x0 + r, y1 - r, r, Math.PI / 2, Math.PI);
    x.arc(x0 + r, y0 + r, r, Math.PI, 3 * Math.PI / 2);
    x.closePath();
  }
  x.fill();
  x.restore();
};

QS.polygon = function (id, pts, n, fillPaint, strokeW, strokeArgb, join, miter) {
  var x = QS.canvases[id].x, f = HEAPF64, i = pts >> 3;
  x.save();
  x.beginPath();
  x.moveTo(f[i], f[i + 1]);
  for (var k = 1; k < n; ++k) x.lineTo(f[i + 2 * k], f[i + 2 * k + 1]);
  x.closePath();
  if (fillPaint) {
    x.fillStyle = QS.paint(x, fillPaint);
    x.fill();
  }
  if (strokeW > 0) {
    x.strokeStyle = QS.css(strokeArgb);
    x.lineWidth = strokeW;
    x.lineJoin = join === 0 ? 'miter' : join === 1 ? 'round' : 'bevel';
    x.miterLimit = miter;
    x.stroke();
  }
  x.restore();
};

QS.fillAll = function (id, argb) {
  var e = QS.canvases[id];
  e.x.save();
  e.x.globalCompositeOperation = 'copy';
  e.x.fillStyle = QS.css(argb);
  e.x.fillRect(0, 0, e.c.width, e.c.height);
  e.x.restore();
};

// Pixels as straight RGBA bytes at `ptr` in the heap.
QS.readPixels = function (id, ptr) {
  var e = QS.canvases[id];
  var d = e.x.getImageData(0, 0, e.c.width, e.c.height).data;
  HEAPU8.set(d, ptr);
};

QS.writePixels = function (id, ptr) {
  var e = QS.canvases[id], w = e.c.width, h = e.c.height;
  var img = new ImageData(new Uint8ClampedArray(HEAPU8.subarray(ptr, ptr + w * h * 4)), w, h);
  e.x.putImageData(img, 0, 0);
};

QS.drawCanvas = function (id, src, a, b, c, d, tx, ty, smooth) {
  var x = QS.canvases[id].x;
  x.save();
  x.setTransform(a, b, c, d, tx, ty);
  x.imageSmoothingEnabled = !!smooth;
  x.imageSmoothingQuality = 'high';
  x.drawImage(QS.canvases[src].c, 0, 0);
  x.restore();
};

// A clip: an SVG picture (by its path) or a canvas snapshot (by id), through a matrix, with an
// optional clipping rectangle in canvas coordinates.
QS.drawClip = function (id, svgPath, snapshot, a, b, c, d, tx, ty, smooth, clip, cx, cy, cw, ch) {
  var x = QS.canvases[id].x;
  x.save();
  if (clip) {
    x.beginPath();
    x.rect(cx, cy, cw, ch);
    x.clip();
  }
  x.setTransform(a, b, c, d, tx, ty);
  x.imageSmoothingEnabled = !!smooth;
  x.imageSmoothingQuality = 'high';
  if (svgPath) {
    var s = QS.images[svgPath];
    if (s) x.drawImage(s.img, s.vx, s.vy, s.w, s.h);
  } else if (QS.canvases[snapshot]) {
    x.drawImage(QS.canvases[snapshot].c, 0, 0);
  }
  x.restore();
};

QS.snapshot = function (id) {
  var e = QS.canvases[id];
  var copy = QS.newCanvas(e.c.width, e.c.height);
  QS.canvases[copy].x.drawImage(e.c, 0, 0);
  return copy;
};

// ---- text --------------------------------------------------------------------------------

QS.fontCss = function (file, size) {
  var family = QS.fonts[file];
  return Math.max(1, size) + 'px ' + (family ? '"' + family + '"' : 'sans-serif');
};

// Lines of a text: broken at newlines and, when wrapping, at spaces before `width` is passed
// (a word longer than the width stands alone on its line).
QS.layout = function (x, text, file, size, wrap, width) {
  x.font = QS.fontCss(file, size);
  var m = x.measureText('Hg');
  var ascent = m.fontBoundingBoxAscent, descent = m.fontBoundingBoxDescent;
  if (!(ascent >= 0) || !(descent >= 0)) { ascent = 0.905 * size; descent = 0.212 * size; }
  var lines = [];
  var paras = text.split('\n');
  for (var p = 0; p < paras.length; ++p) {
    var para = paras[p];
    if (!wrap || !(width > 0)) {
      lines.push({s: para, w: x.measureText(para).width});
      continue;
    }
    var words = para.split(' '), cur = '';
    for (var k = 0; k < words.length; ++k) {
      var next = cur === '' && k === 0 ? words[k] : cur + ' ' + words[k];
      if (cur !== '' && x.measureText(next).width > width) {
        lines.push({s: cur, w: x.measureText(cur).width});
        cur = words[k];
      } else {
        cur = next;
      }
    }
    lines.push({s: cur, w: x.measureText(cur).width});
  }
  var wmax = 0;
  for (var j = 0; j < lines.length; ++j) wmax = Math.max(wmax, lines[j].w);
  return {lines: lines, width: wmax, lineH: ascent + descent, ascent: ascent, height: lines.length * (ascent + descent)};
};

QS.measure = function (text, file, size, wrap, width, out) {
  var l = QS.layout(QS.scratchContext(), text, file, size, wrap, width);
  HEAPF64[out >> 3] = l.width;
  HEAPF64[(out >> 3) + 1] = l.height;
};

QS.drawText = function (id, text, file, size, argb, align, wrap, bw, bh, px, py, out) {
  var e = QS.canvases[id], x = e.x;
  var l = QS.layout(x, text, file, size, wrap, bw);
  x.save();
  if (bw > 0 || bh > 0) {
    x.beginPath();
    x.rect(px, py, bw > 0 ? bw : e.c.width - px + 1, bh > 0 ? bh : e.c.height - py + 1);
    x.clip();
  }
  x.font = QS.fontCss(file, size);
  x.fillStyle = QS.css(argb);
  x.textBaseline = 'alphabetic';
  x.textAlign = 'left';
  var wrapped = wrap && bw > 0;
  for (var k = 0; k < l.lines.length; ++k) {
    var ln = l.lines[k], ox = 0;
    var room = wrapped ? bw : (bw > 0 ? bw : 0), w = wrapped ? ln.w : l.width;
    if (room > 0 && align === 1) ox = (room - w) / 2;
    if (room > 0 && align === 2) ox = room - w;
    x.fillText(ln.s, px + ox, py + k * l.lineH + l.ascent);
  }
  x.restore();
  HEAPF64[out >> 3] = l.width;
  HEAPF64[(out >> 3) + 1] = l.height;
};

// ---- art and fonts, decoded before the game starts ---------------------------------------

// Bounds of what a picture draws: the box of its pixels that are not fully transparent, inside
// its own viewport; the viewport itself when it draws nothing.
QS.inkBounds = function (img, w, h) {
  var cw = Math.max(1, Math.ceil(w)), ch = Math.max(1, Math.ceil(h));
  var id = QS.newCanvas(cw, ch);
  var e = QS.canvases[id];
  e.x.drawImage(img, 0, 0, w, h);
  var d = e.x.getImageData(0, 0, cw, ch).data;
  QS.freeCanvas(id);
  var x0 = cw, y0 = ch, x1 = -1, y1 = -1;
  for (var y = 0; y < ch; ++y) {
    for (var x = 0; x < cw; ++x) {
      if (d[(y * cw + x) * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x1 < 0) return [0, 0, w, h];
  return [x0, y0, Math.min(w, x1 + 1) - x0, Math.min(h, y1 + 1) - y0];
};

QS.decodeSvg = function (text) {
  QS.svgDecodes += 1;
  var img = new Image();
  var url = URL.createObjectURL(new Blob([text], {type: 'image/svg+xml'}));
  img.src = url;
  return img.decode().then(function () { return img; }, function () { return null; })
    .then(function (r) { URL.revokeObjectURL(url); return r; });
};

// A picture's bounds are those of its shapes and strokes, without what filters (blurs, glows)
// spread around them, as the desktop's SVG renderer reports them: they are measured on a copy
// of the picture with its filters taken out. That costs a second decode, so the measures of the
// game's own pictures come with the page (web/svg_bounds.js, written by scripts/svg_bounds.js),
// by a digest of each picture's text: a first start decodes each picture once, for drawing. A
// picture that is not in that table is measured, and its bounds are kept on the device (by a
// digest of the text and the browser) so that from the second start on it too is decoded once.
QS.BOUNDS_KEY = 'QuorlSnake.svgBounds';
QS.keptBounds = null;
QS.shippedBounds = {};
QS.svgDecodes = 0; // pictures handed to the browser's decoder

QS.boundsTable = function () {
  if (!QS.keptBounds) {
    QS.keptBounds = {};
    try {
      var t = JSON.parse(window.localStorage.getItem(QS.BOUNDS_KEY) || '{}');
      if (t && typeof t === 'object' && !Array.isArray(t)) QS.keptBounds = t;
    } catch (e) { /* none kept, or storage refused */ }
  }
  return QS.keptBounds;
};

QS.textDigest = function (text) {
  var h = 0x811c9dc5; // FNV-1a over the UTF-16 code units, and the length
  for (var i = 0; i < text.length; ++i) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return h.toString(16) + '.' + text.length;
};

QS.boundsIn = function (table, path, digest) {
  var e = table[path];
  if (!e || e.d !== digest || !Array.isArray(e.b) || e.b.length !== 4) return null;
  for (var i = 0; i < 4; ++i) if (typeof e.b[i] !== 'number' || !isFinite(e.b[i]) || (i >= 2 && e.b[i] < 0)) return null;
  return e.b;
};

QS.keptBoundsOf = function (path, digest) { return QS.boundsIn(QS.boundsTable(), path, digest); };

// The parsed picture and its viewBox; null when it is no SVG picture.
QS.parseSvg = function (text) {
  var doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  var root = doc.documentElement;
  if (!root || root.nodeName !== 'svg') return null;
  return {doc: doc, vb: (root.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number)};
};

// A decoded picture's drawn size: the size the browser gives it, else its viewBox's; null when
// it has neither.
QS.svgSize = function (img, vb) {
  var w = img.naturalWidth, h = img.naturalHeight;
  if (!(w > 0 && h > 0) && vb.length === 4) { w = vb[2]; h = vb[3]; }
  return w > 0 && h > 0 ? [w, h] : null;
};

// The bounds of the picture's shapes (inside its viewport, as inkBounds gives them), measured
// on a copy without its filters; null when the copy cannot be decoded.
QS.measureShapes = function (svg) {
  var bare = svg.doc.cloneNode(true);
  Array.prototype.forEach.call(bare.querySelectorAll('[filter]'), function (e) { e.removeAttribute('filter'); });
  Array.prototype.forEach.call(bare.querySelectorAll('[style*="filter"]'), function (e) { e.style.filter = ''; });
  return QS.decodeSvg(new XMLSerializer().serializeToString(bare)).then(function (img) {
    var size = img && QS.svgSize(img, svg.vb);
    return size ? QS.inkBounds(img, size[0], size[1]) : null;
  });
};

// Measures every picture in `dir` on its copy without filters, as the shipped table holds them:
// a promise of {path: {d: digest of the text, b: bounds}}.
QS.measureAll = function (dir) {
  var out = {};
  var names = FS.readdir(dir).filter(function (n) { return /\.svg$/i.test(n); }).sort();
  return Promise.all(names.map(function (n) {
    var path = dir + '/' + n, text = FS.readFile(path, {encoding: 'utf8'}), svg = QS.parseSvg(text);
    return (svg ? QS.measureShapes(svg) : Promise.resolve(null)).then(function (b) {
      if (b) out[path] = {d: QS.textDigest(text), b: b};
    });
  })).then(function () { return out; });
};

QS.loadSvg = function (path) {
  var text = FS.readFile(path, {encoding: 'utf8'});
  var kept = QS.boundsIn(QS.shippedBounds, path, QS.textDigest(text));
  var digest = kept ? '' : QS.textDigest(navigator.userAgent + '\n' + text); // a new browser measures again
  if (!kept) kept = QS.keptBoundsOf(path, digest);
  var svg = QS.parseSvg(text);
  if (!svg) return Promise.resolve();
  var vb = svg.vb;
  return Promise.all([QS.decodeSvg(text), kept ? null : QS.measureShapes(svg)]).then(function (both) {
    var img = both[0];
    if (!img) return; // a picture the browser cannot read is a missing picture
    var size = QS.svgSize(img, vb);
    if (!size) return;
    var w = size[0], h = size[1];
    var vbOk = vb.length === 4 && vb[2] > 0 && vb[3] > 0;
    var vx = vbOk ? vb[0] * w / vb[2] : 0, vy = vbOk ? vb[1] * h / vb[3] : 0;
    var b = kept || both[1] || QS.inkBounds(img, w, h);
    if (!kept) QS.boundsTable()[path] = {d: digest, b: b};
    QS.images[path] = {img: img, w: w, h: h, vx: vx, vy: vy, bounds: [b[0] + vx, b[1] + vy, b[2], b[3]]};
  });
};

QS.loadFont = function (path) {
  var name = path.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
  var family = 'qs-' + name;
  var data = FS.readFile(path);
  var face = new FontFace(family, data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
  return face.load().then(function (f) {
    document.fonts.add(f);
    QS.fonts[path] = family;
  }).catch(function () { /* text falls back to the browser's sans-serif */ });
};

// Each file is read, parsed and handed to the browser's decoder in a task of its own (the
// decoding itself is the browser's, off this thread), so the page answers in between. `which`
// picks the files by name (the art and the fonts when not given).
QS.prepareAssets = function (dir, which) {
  var names = [];
  try { names = FS.readdir(dir); } catch (e) { names = []; }
  names = names.filter(function (n) { return (which || /\.(svg|ttf|otf|woff2)$/i).test(n); });
  var jobs = [];
  var next = function (i, resolve) {
    if (i === names.length) return resolve();
    var path = dir + '/' + names[i];
    jobs.push(/\.svg$/i.test(path) ? QS.loadSvg(path) : QS.loadFont(path));
    setTimeout(function () { next(i + 1, resolve); }, 0);
  };
  return new Promise(function (resolve) { next(0, resolve); }).then(function () {
    return Promise.all(jobs);
  }).then(function () {
    if (!names.some(function (n) { return /\.svg$/i.test(n); })) return;
    try {
      window.localStorage.setItem(QS.BOUNDS_KEY, JSON.stringify(QS.boundsTable()));
    } catch (e) { /* storage refused: measured again at the next start */ }
  });
};

// ---- sheets kept between starts -------------------------------------------------------------

// The atlas's sheets as an earlier start made them, whole, in IndexedDB (their encoding and its
// checks are platform/kept_sheets.cpp's): records of three megabytes each, and record 0 saying
// how many make them. The page starts reading them before the program loads (qsSheets in
// index.html); when they are whole and of this build and this browser, the game takes them and
// no art is decoded. A start that drew its sheets writes them in the background, a record a
// task, in one transaction that replaces what was kept (the store holds one set of sheets), and
// notes in localStorage that sheets are kept: a start without that note does not wait for the
// read. A database that is refused, full or slow only means that the pictures are drawn again.
QS.SHEET_PART = 3 << 20; // bytes a record: fewer, larger records are read sooner
QS.SHEETS_ROOM = 64 << 20; // bytes of room the storage must have left for sheets to be written
QS.SHEETS_NOTE = 'QuorlSnake.sheetsKept';
QS.sheetsRoom = true; // the storage has room (unknown counts as room)
QS.sheetsRefused = false; // the sheets taken did not fit this build: none are written
QS.sheetsFound = false; // this start took its sheets from the kept ones
QS.sheetsWritten = 0; // bytes of sheets this start wrote, once their transaction is done
QS.sheetsTakenMs = -1; // performance.now() when the game had taken them (or they were passed over)

QS.sheets = function () { return typeof qsSheets === 'object' && qsSheets ? qsSheets : null; };

try {
  if (navigator.storage && navigator.storage.estimate) {
    navigator.storage.estimate().then(function (e) {
      if (e && e.quota > 0 && e.usage >= 0) QS.sheetsRoom = e.quota - e.usage >= QS.SHEETS_ROOM;
    }).catch(function () {});
  }
} catch (e) { /* no estimate: room is assumed */ }

// Whether an earlier start noted that it kept sheets (a refused localStorage: as if it had).
QS.sheetsNoted = function () {
  try {
    return window.localStorage.getItem(QS.SHEETS_NOTE) !== null;
  } catch (e) {
    return true;
  }
};

QS.noteSheets = function (on) {
  try {
    if (on) window.localStorage.setItem(QS.SHEETS_NOTE, '1');
    else window.localStorage.removeItem(QS.SHEETS_NOTE);
  } catch (e) { /* the next start waits for the read */ }
};

// The kept sheets' records, once read; null at once when none were noted and the read is not done.
QS.keptSheets = function () {
  var k = QS.sheets();
  if (!k) return Promise.resolve(null);
  if (k.readMs < 0 && !QS.sheetsNoted()) return Promise.resolve(null);
  return Promise.race([k.read, new Promise(function (r) { setTimeout(r, 1000); })]);
};

// The records read handed to the game: true when it took them (whole, of this build).
QS.takeSheets = function (records) {
  var head = records && records[0];
  if (!head || typeof head !== 'object' || !(head.parts >= 1) || !(head.bytes > 0) || head.bytes % 4 !== 0 ||
      records.length !== head.parts + 1)
    return false;
  var ptr = Module._qs_web_sheets_room(head.bytes / 4);
  if (!ptr) return false;
  var at = 0;
  for (var i = 1; i <= head.parts; ++i) {
    var part = records[i];
    if (!(part instanceof ArrayBuffer) || at + part.byteLength > head.bytes) break;
    HEAPU8.set(new Uint8Array(part), ptr + at);
    at += part.byteLength;
  }
  if (at !== head.bytes) {
    Module._qs_web_sheets_room(0); // cut short or foreign: the room is given back
    return false;
  }
  return Module._qs_web_sheets_take() === 1;
};

QS.sheetsCanKeep = function () {
  var k = QS.sheets();
  return !!(k && k.db) && QS.sheetsRoom && !QS.sheetsRefused;
};

// New sheets, `count` 32-bit words at `ptr`, which the game holds until they are copied: a part
// copied and written a task, in one transaction that replaces what was kept.
QS.keepSheets = function (ptr, count) {
  var bytes = count * 4, parts = Math.ceil(bytes / QS.SHEET_PART), i = 0, released = false;
  var release = function () {
    if (!released) Module._qs_web_sheets_written();
    released = true;
  };
  if (!QS.sheetsCanKeep()) return release();
  try {
    var k = QS.sheets(), tx = k.db.transaction(k.store, 'readwrite'), store = tx.objectStore(k.store);
    var next = function () {
      if (i < parts) {
        // A Blob: its bytes are stored as they are, and read back off the page's thread.
        var at = i * QS.SHEET_PART, part = new Blob([HEAPU8.subarray(ptr + at, ptr + Math.min(bytes, at + QS.SHEET_PART))]);
        i += 1;
        store.put(part, i).onsuccess = next;
      } else {
        release();
        store.put({parts: parts, bytes: bytes}, 0);
      }
    };
    store.clear().onsuccess = next;
    tx.oncomplete = function () {
      QS.sheetsWritten = bytes;
      QS.noteSheets(true);
    };
    tx.onerror = tx.onabort = function (ev) {
      if (ev && ev.preventDefault) ev.preventDefault();
      release();
      i = parts;
    };
  } catch (e) { release(); /* storage refused or full: drawn again at the next start */ }
};

// The sheets taken were whole but are not this build's pictures (the page decoded no art for
// them): they are dropped and the page starts again, drawing.
QS.refuseSheets = function () {
  QS.sheetsRefused = true;
  QS.sheetsFound = false;
  QS.noteSheets(false);
  try {
    var k = QS.sheets(), tx = k.db.transaction(k.store, 'readwrite');
    tx.objectStore(k.store).clear();
    tx.oncomplete = function () { location.reload(); };
  } catch (e) { /* kept; the art the game lacks is drawn as stand-ins */ }
};

// ---- the page: canvas size, orientation, full screen -------------------------------------

QS.portrait = function () { return window.innerHeight > window.innerWidth; };

QS.dpr = function () { return window.devicePixelRatio > 0 ? window.devicePixelRatio : 1; };

// The game lowers its pixel ratio while frames come late; ?ratio=device (or window.qsFixedRatio
// set before this script) keeps the device's ratio always.
QS.fixedRatio = function () {
  return window.qsFixedRatio === true || /[?&]ratio=device(&|$)/.test(location.search);
};

// The page's safe area (clear of notches and rounded corners): its insets in CSS pixels, read
// from an element padded by them.
QS.safeInsets = function () {
  var el = document.getElementById('qs-safe');
  if (!el) return {top: 0, right: 0, bottom: 0, left: 0};
  var st = getComputedStyle(el), px = function (v) { var n = parseFloat(v); return n > 0 ? n : 0; };
  return {top: px(st.paddingTop), right: px(st.paddingRight), bottom: px(st.paddingBottom), left: px(st.paddingLeft)};
};

// Before the game starts the drawing buffer follows the page's safe area; from the start on it
// keeps its size (the game lays itself out once) and the canvas is scaled into the safe area,
// letterboxed. Everything the game draws is inside the safe area.
QS.fitCanvas = function () {
  var c = Module.canvas, dpr = QS.dpr(), safe = QS.safeInsets();
  var iw = Math.max(1, window.innerWidth - safe.left - safe.right);
  var ih = Math.max(1, window.innerHeight - safe.top - safe.bottom);
  if (!QS.started) {
    QS.bufferW = Math.max(1, Math.round(iw * dpr));
    QS.bufferH = Math.max(1, Math.round(ih * dpr));
    if (c.width !== QS.bufferW) c.width = QS.bufferW;
    if (c.height !== QS.bufferH) c.height = QS.bufferH;
  }
  var bw = QS.bufferW / dpr, bh = QS.bufferH / dpr;
  var k = Math.min(iw / bw, ih / bh);
  var w = bw * k, h = bh * k;
  c.style.width = w + 'px';
  c.style.height = h + 'px';
  c.style.left = safe.left + (iw - w) / 2 + 'px';
  c.style.top = safe.top + (ih - h) / 2 + 'px';
};

QS.enterFullScreen = function () {
  var el = document.documentElement;
  try {
    if (document.fullscreenElement || document.webkitFullscreenElement) return;
    var ask = el.requestFullscreen || el.webkitRequestFullscreen;
    if (!ask) return;
    var p = ask.call(el, {navigationUI: 'hide'});
    if (p && p.then) {
      p.then(function () {
        try {
          var o = screen.orientation;
          if (o && o.lock) o.lock('landscape').catch(function () {});
        } catch (e) { /* the browser keeps its orientation */ }
      }).catch(function () {});
    }
  } catch (e) { /* no full screen here */ }
};

QS.keepAwake = function (on) {
  QS.wantAwake = !!on;
  try {
    if (on && !QS.wakeLock && navigator.wakeLock && document.visibilityState === 'visible') {
      navigator.wakeLock.request('screen').then(function (l) {
        QS.wakeLock = l;
        l.addEventListener('release', function () { QS.wakeLock = null; });
      }).catch(function () {});
    } else if (!on && QS.wakeLock) {
      QS.wakeLock.release().catch(function () {});
      QS.wakeLock = null;
    }
  } catch (e) { /* no wake lock here */ }
};

QS.openLink = function (url) {
  try {
    var w = window.open(url, '_blank', 'noopener');
    return w !== undefined;
  } catch (e) {
    return false;
  }
};

// ---- localStorage, every access guarded --------------------------------------------------

// The item's text, null when there is none, undefined when storage is refused.
QS.storeGet = function (key) {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    return undefined;
  }
};

QS.storeSet = function (key, value) {
  try {
    window.localStorage.setItem(key, value);
    return window.localStorage.getItem(key) === value;
  } catch (e) {
    return false;
  }
};

// ---- dialogs: an overlay that never blocks the frame loop --------------------------------

QS.dialog = function (id, title, message, buttons) {
  var wrap = document.createElement('div');
  wrap.className = 'qs-dialog';
  var box = document.createElement('div');
  box.className = 'qs-dialog-box';
  box.setAttribute('role', 'alertdialog');
  var t = document.createElement('div');
  t.className = 'qs-dialog-title';
  t.textContent = title;
  var m = document.createElement('div');
  m.className = 'qs-dialog-message';
  m.textContent = message;
  var row = document.createElement('div');
  row.className = 'qs-dialog-buttons';
  buttons.forEach(function (label, index) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', function () {
      if (wrap.parentNode) wrap.parentNode.removeChild(wrap);
      QS.answers.push([id, index]);
    });
    row.appendChild(b);
  });
  box.appendChild(t);
  box.appendChild(m);
  box.appendChild(row);
  wrap.appendChild(box);
  // Touches on the dialog stay on it and do not reach the game below.
  ['touchstart', 'touchmove', 'touchend', 'mousedown'].forEach(function (type) {
    wrap.addEventListener(type, function (e) { e.stopPropagation(); });
  });
  document.body.appendChild(wrap);
  return true;
};

// ---- the name field: a real <input> over the canvas --------------------------------------

QS.field = null;

QS.fieldElement = function () {
  if (QS.field) return QS.field;
  var el = document.getElementById('qs-name');
  if (!el) {
    el = document.createElement('input');
    el.id = 'qs-name';
    document.body.appendChild(el);
  }
  el.type = 'text';
  el.autocomplete = 'off';
  el.spellcheck = false;
  el.setAttribute('autocapitalize', 'off');
  el.setAttribute('autocorrect', 'off');
  el.setAttribute('enterkeyhint', 'done');
  var f = {el: el, shown: false, key: '', placeholder: ''};
  el.addEventListener('focus', function () {
    // The placeholder goes at once, not at the next frame: a key typed before it is the name's.
    if (f.placeholder && el.value === f.placeholder) el.value = '';
    QS.fieldEvents.push([1, '']);
  });
  el.addEventListener('blur', function () { QS.fieldEvents.push([2, '']); });
  el.addEventListener('input', function () { QS.fieldEvents.push([3, el.value]); });
  el.addEventListener('keydown', function (e) { if (e.key === 'Enter' || e.key === 'Escape') el.blur(); });
  // The page does not scroll: keep the browser from moving it to show the field.
  el.addEventListener('touchstart', function (e) { e.stopPropagation(); }, {passive: true});
  QS.field = f;
  return f;
};

// Places the field: (sx, sy) is its centre in stage (canvas) pixels, k the stage pixels per
// layout unit; the field is laid out 250 x 50 units and scaled as a whole. `placeholder` is the
// text when it is the placeholder standing in for no name, else ''; an untouchable field lets
// touches through to the game.
QS.fieldSync = function (shown, sx, sy, k, alpha, fontSize, color, text, focused, touchable, placeholder) {
  var f = QS.fieldElement(), el = f.el, c = Module.canvas;
  f.placeholder = placeholder;
  if (!shown) {
    if (f.shown) {
      el.style.display = 'none';
      f.shown = false;
    }
    if (document.activeElement === el) el.blur();
    return;
  }
  if (!f.shown) {
    el.style.display = 'block';
    f.shown = true;
  }
  // Every input event so far has reached the game in this frame, so a difference is the game's
  // own change (a refused character, the cut, the placeholder): the field shows it.
  if (el.value !== text) el.value = text;
  var r = c.getBoundingClientRect();
  // The stage's pixels, not the drawing buffer's (fewer at a lowered pixel ratio).
  var cssPerPx = QS.bufferW > 0 ? r.width / QS.bufferW : 1;
  var cx = r.left + sx * cssPerPx, cy = r.top + sy * cssPerPx, s = k * cssPerPx;
  // On a phone the on-screen keyboard covers the bottom of the page: lift the field above it.
  var lift = 0, vv = window.visualViewport;
  if (focused && vv) {
    var bottom = cy + 25 * s + 8, visibleBottom = vv.offsetTop + vv.height;
    if (bottom > visibleBottom) lift = Math.max(0, Math.min(bottom - visibleBottom, cy - 25 * s - vv.offsetTop));
  }
  // Styles are written only when something changed: a style write costs the page a restyle.
  // The placeholder's grey is the game's half-opacity black made a little darker on the page,
  // so that it reads at 4.5:1 on the white field (#808080 gives 3.9:1).
  var shownColor = placeholder && text === placeholder ? '#757575' : QS.css(0xFF000000 | color);
  var key = [cx, cy - lift, s, alpha, fontSize, shownColor, touchable].join(' ');
  if (f.key !== key) {
    f.key = key;
    el.style.left = cx + 'px';
    el.style.top = (cy - lift) + 'px';
    el.style.transform = 'translate(-50%, -50%) scale(' + s + ')';
    el.style.opacity = String(alpha);
    el.style.pointerEvents = touchable && alpha > 0.05 ? 'auto' : 'none';
    el.style.fontSize = fontSize + 'px';
    el.style.color = shownColor;
    var family = null;
    for (var p in QS.fonts) if (/LiberationSans-Regular/.test(p)) family = QS.fonts[p];
    el.style.fontFamily = (family ? '"' + family + '", ' : '') + 'Arial, sans-serif';
  }
  if (!focused && document.activeElement === el) el.blur();
};

// The WebGL context is gone (on) or back (off): the page says so over the canvas, which shows
// nothing meanwhile, and keeps touches from reaching a game nobody would see.
QS.graphicsLost = function (on) {
  var el = document.getElementById('qs-lost');
  if (el) el.style.display = on ? 'flex' : 'none';
};

// The game could not start: say why in place of the loading text.
QS.fail = function (why) {
  var el = document.getElementById('qs-loading');
  if (el) {
    el.textContent = 'QuorlSnake cannot start here: ' + why;
    el.style.display = 'flex';
  }
};

// ---- start-up ---------------------------------------------------------------------------

// `fn` in a task of its own once the first frame is drawn (at once when it is).
QS.firstFrameWaiters = [];
QS.afterFirstFrame = function (fn) {
  if (QS.firstFrameMs >= 0) setTimeout(fn, 0);
  else QS.firstFrameWaiters.push(fn);
};
QS.firstFrameDrawn = function () {
  if (QS.firstFrameMs >= 0) return;
  QS.firstFrameMs = performance.now();
  QS.firstFrameWaiters.splice(0).forEach(function (fn) { setTimeout(fn, 0); });
};

// The start-up's next slice, in a task of its own as soon as the page has done what waits
// (a message, not a timer: no clamping to 4 ms, and not held to the display's frames).
QS.nextSlice = function () {
  if (!QS.slicePort) {
    var ch = new MessageChannel();
    ch.port1.onmessage = function () { Module._qs_web_start_slice(); };
    QS.slicePort = ch.port2;
  }
  QS.slicePort.postMessage(0);
};

// Decodes the art and fonts, waits for a landscape page, then starts the game.
QS.prepare = function () {
  QS.mainMs = performance.now();
  QS.fitCanvas();
  var loading = document.getElementById('qs-loading');
  // The fonts at once; the art once the kept sheets are read, and only when they were not
  // taken (they hold every picture). A database that keeps the page waiting a second is not
  // waited for, nor one that holds no sheets by the note.
  var art = QS.keptSheets().then(function (records) {
    try {
      QS.sheetsFound = QS.takeSheets(records);
    } catch (e) {
      QS.sheetsFound = false;
    }
    // Sheets noted but not found (cleared by the browser, damaged, of another build): the note
    // goes until new ones are written.
    if (!QS.sheetsFound && QS.sheetsNoted()) QS.noteSheets(false);
    QS.sheetsTakenMs = performance.now();
    return QS.sheetsFound ? null : QS.prepareAssets('/assets', /\.svg$/i);
  });
  Promise.all([QS.prepareAssets('/assets', /\.(ttf|otf|woff2)$/i), art]).then(function () {
    QS.assetsMs = performance.now();
    var go = function () {
      if (QS.started || QS.portrait()) return;
      QS.fitCanvas();
      QS.started = true;
      if (loading) loading.style.display = 'none';
      var seed = /[?&]seed=(\d+)/.exec(location.search);
      var server = new URLSearchParams(location.search).get('server');
      if (server && !Module.ccall('qs_web_set_server', 'number', ['string'], [server]))
        console.warn('QuorlSnake: ?server= wants HOST:PORT or a ws:// address; playing on this device');
      QS.startMs = performance.now();
      Module._qs_web_start(seed ? Number(seed[1]) : -1);
    };
    window.addEventListener('resize', go);
    go();
  });
  window.addEventListener('resize', function () {
    QS.fitCanvas();
    if (QS.started) Module._qs_web_set_portrait(QS.portrait() ? 1 : 0);
  });
  if (window.visualViewport) window.visualViewport.addEventListener('resize', QS.fitCanvas);
  // A half turn (landscape to the other landscape) changes no size, so no resize comes, but the
  // notch moves to the other side: read the insets again, now and once the page has laid itself
  // out for the new side.
  var turned = function () {
    QS.fitCanvas();
    requestAnimationFrame(QS.fitCanvas);
    setTimeout(QS.fitCanvas, 300);
  };
  try {
    if (screen.orientation && screen.orientation.addEventListener) screen.orientation.addEventListener('change', turned);
  } catch (e) { /* no orientation events: the resize listener is all there is */ }
  window.addEventListener('orientationchange', turned);
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible' && QS.wantAwake) QS.keepAwake(true);
  });
  Module.canvas.addEventListener('touchend', QS.enterFullScreen, {passive: true});
  // A tap anywhere else ends the name's focus (the game's handlers stop the browser's own
  // focus change); the tap goes on to the game.
  var unfocus = function () {
    if (QS.field && document.activeElement === QS.field.el) QS.field.el.blur();
  };
  Module.canvas.addEventListener('touchstart', unfocus, {passive: true, capture: true});
  Module.canvas.addEventListener('mousedown', unfocus, true);
  // No context menu, text selection or page zoom on long presses and double taps.
  Module.canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  document.addEventListener('gesturestart', function (e) { e.preventDefault(); });
};
