#!/usr/bin/env node
// Serves the web build (build/web/site) as static files, for a phone on the same network or for
// the browser tests. Usage: scripts/serve_web.js [--dir DIR] [--port N] [--host ADDR]
// Used as a module, startServer(dir, port, host) resolves to the listening server; its `sent`
// lists what it answered: {path, status, encoding, bytes}.
//
// It is meant to be left running on a network: only GET and HEAD are answered (405 otherwise),
// only regular files whose real path (every link resolved) lies inside the folder are sent, a
// file is streamed from disk rather than read whole, and no request can end the process.
'use strict';
const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {pipeline} = require('stream');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.woff2': 'font/woff2', '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8', '.ico': 'image/x-icon',
};

// The copies the build compressed beforehand (name.br, name.gz), best first.
const PRECOMPRESSED = [['br', '.br'], ['gzip', '.gz']];

// A file the build did not compress is compressed here once (not per request) and kept while it
// is unchanged; larger ones are sent as they are. The kept copies together stay under the budget.
const COMPRESS_MAX_BYTES = 4 << 20;
const COMPRESSED_BUDGET_BYTES = 32 << 20;

// Files read at once; a request past that waits its turn holding only its socket, so a storm of
// requests for the biggest file costs at most this many read buffers.
const MAX_READING = 64;

const ALLOWED = 'GET, HEAD';

function accepts(req, coding) {
  return new RegExp('\\b' + coding + '\\b').test(req.headers['accept-encoding'] || '');
}

// The request's path decoded once, or null when it is not one a file could have: not starting
// with '/', badly escaped, or holding a NUL or a backslash.
function requestPath(url) {
  if (typeof url !== 'string' || !url.startsWith('/')) return null;
  let raw = url;
  for (const end of ['?', '#']) {
    const i = raw.indexOf(end);
    if (i >= 0) raw = raw.slice(0, i);
  }
  let rel;
  try {
    rel = decodeURIComponent(raw);
  } catch (e) {
    return null;
  }
  if (rel.includes('\0') || rel.includes('\\')) return null;
  if (rel.endsWith('/')) rel += 'index.html';
  return rel;
}

function inside(root, p) {
  return p === root || p.startsWith(root + path.sep);
}

// Opens what `rel` names under `realRoot`: {fd, st, real} of a regular file whose real path is
// inside the folder, else {status}. Opened without waiting, so a named pipe cannot hold it up.
async function openInside(realRoot, rel) {
  const file = path.resolve(realRoot, '.' + rel);
  if (!inside(realRoot, file)) return {status: 403};
  let real;
  try {
    real = await fs.promises.realpath(file);
  } catch (e) {
    return {status: 404};
  }
  if (!inside(realRoot, real)) return {status: 403};
  let handle;
  try {
    handle = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
  } catch (e) {
    return {status: 404};
  }
  const st = await handle.stat().catch(() => null);
  if (!st || !st.isFile()) {
    await handle.close().catch(() => {});
    return {status: 404};
  }
  return {handle, st, real};
}

function etagOf(st, coding) {
  return `"${st.size.toString(36)}-${Math.floor(st.mtimeMs).toString(36)}-${st.ino.toString(36)}${coding ? '-' + coding : ''}"`;
}

function startServer(dir, port = 0, host = '127.0.0.1') {
  const realRoot = fs.realpathSync(path.resolve(dir));
  const compressed = new Map(); // real path -> {key, body (a promise of a Buffer)}
  let compressedBytes = 0;

  function compressOnce(real, st, handle) {
    const key = etagOf(st, 'gzip');
    const kept = compressed.get(real);
    if (kept && kept.key === key) return kept.body;
    if (kept) {
      compressed.delete(real);
      compressedBytes -= kept.bytes;
    }
    const entry = {key, bytes: 0};
    entry.body = handle.readFile().then((raw) => {
      const body = zlib.gzipSync(raw, {level: 6});
      entry.bytes = body.length;
      compressedBytes += body.length;
      // The oldest copies go first when the budget is passed.
      for (const [k, e] of compressed) {
        if (compressedBytes <= COMPRESSED_BUDGET_BYTES || e === entry) break;
        compressed.delete(k);
        compressedBytes -= e.bytes;
      }
      return body;
    });
    entry.body.catch(() => compressed.delete(real));
    compressed.set(real, entry);
    return entry.body;
  }

  // Turns to read a file: take() resolves once one is free; each is given back when its answer ends.
  let reading = 0;
  const waiting = [];
  function take() {
    if (reading < MAX_READING) {
      reading += 1;
      return Promise.resolve();
    }
    return new Promise((resolve) => waiting.push(resolve));
  }
  function giveBack() {
    const next = waiting.shift();
    if (next) next();
    else reading -= 1;
  }

  async function answer(req, res) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, {'Allow': ALLOWED, 'Content-Length': 0}).end();
      return;
    }
    const rel = requestPath(req.url);
    if (rel === null) {
      res.writeHead(400, {'Content-Length': 0}).end();
      return;
    }
    let state = 'waiting'; // then 'reading' (holding a turn), and 'ended'
    res.once('close', () => {
      if (state === 'reading') giveBack();
      state = 'ended';
    });
    await take();
    if (state === 'ended') return giveBack(); // the reader left while it waited
    state = 'reading';
    const found = await openInside(realRoot, rel);
    if (found.status) {
      const text = found.status === 403 ? 'forbidden' : 'not found';
      server.sent.push({path: rel, status: found.status, encoding: '', bytes: 0});
      res.writeHead(found.status, {'Content-Type': 'text/plain', 'Content-Length': text.length});
      res.end(req.method === 'HEAD' ? undefined : text);
      return;
    }
    let {handle, st} = found;
    // The names do not change from one build to the next, so the browser asks every time and
    // an unchanged file costs it a 304 (offline play is the service worker's, see web/sw.js).
    const headers = {'Content-Type': TYPES[path.extname(found.real)] || 'application/octet-stream',
                     'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding'};
    let coding = '';
    for (const [c, suffix] of PRECOMPRESSED) {
      if (!accepts(req, c)) continue;
      const copy = await openInside(realRoot, rel + suffix);
      if (copy.status) continue;
      if (copy.st.mtimeMs >= st.mtimeMs) { // a stale copy is passed over
        await handle.close().catch(() => {});
        ({handle, st} = copy);
        coding = c;
        break;
      }
      await copy.handle.close().catch(() => {});
    }
    let body = null;
    if (!coding && accepts(req, 'gzip') && st.size > 1024 && st.size <= COMPRESS_MAX_BYTES &&
        !/\.(png|woff2|br|gz)$/.test(found.real)) {
      body = await compressOnce(found.real, st, handle);
      coding = 'gzip';
    }
    if (coding) headers['Content-Encoding'] = coding;
    headers['ETag'] = etagOf(st, coding);
    if (req.headers['if-none-match'] === headers['ETag']) {
      await handle.close().catch(() => {});
      server.sent.push({path: rel, status: 304, encoding: '', bytes: 0});
      res.writeHead(304, {'ETag': headers['ETag'], 'Cache-Control': headers['Cache-Control'], 'Vary': headers['Vary']});
      res.end();
      return;
    }
    const bytes = body ? body.length : st.size;
    headers['Content-Length'] = bytes;
    server.sent.push({path: rel, status: 200, encoding: coding, bytes});
    res.writeHead(200, headers);
    if (req.method === 'HEAD' || body) {
      await handle.close().catch(() => {});
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    // Streamed: a slow or stalled reader holds one buffer of the file, not all of it.
    const stream = handle.createReadStream({start: 0, end: Math.max(0, st.size - 1), autoClose: true});
    if (st.size === 0) {
      stream.destroy();
      res.end();
      return;
    }
    pipeline(stream, res, () => {});
  }

  const server = http.createServer((req, res) => {
    answer(req, res).catch(() => {
      // Whatever went wrong, this request alone ends.
      if (!res.headersSent) res.writeHead(500, {'Content-Length': 0}).end();
      else res.destroy();
    });
  });
  // A connection with nothing moving either way for 30 s (a reader that stopped reading, say) is
  // closed, and gives back its turn.
  server.timeout = 30000;
  server.headersTimeout = 20000;
  server.requestTimeout = 60000;
  server.keepAliveTimeout = 5000;
  server.on('clientError', (err, socket) => {
    if (socket.writable && !socket.destroyed) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  server.sent = [];
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.removeListener('error', reject);
      server.on('error', (err) => console.error(`serve_web: ${err.message}`));
      resolve(server);
    });
  });
}

// Addresses of this machine that a phone on the same network can reach.
function lanAddresses() {
  const out = [];
  for (const list of Object.values(os.networkInterfaces()))
    for (const a of list || []) if (a.family === 'IPv4' && !a.internal) out.push(a.address);
  return out;
}

const EVERYWHERE = ['0.0.0.0', '::', ''];

if (require.main === module) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
  };
  const dir = opt('--dir', path.join(__dirname, '..', 'build', 'web', 'site'));
  const port = Number(opt('--port', '8080'));
  const host = opt('--host', '0.0.0.0');
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve_web: not a port: ${opt('--port')}`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve_web: no web build in ${dir} (run ./play --web)`);
    process.exit(1);
  }
  startServer(dir, port, host).then((server) => {
    const a = server.address();
    const p = a.port;
    console.log(`QuorlSnake is served from ${fs.realpathSync(dir)}`);
    if (EVERYWHERE.includes(host)) {
      console.log(`Listening on port ${p} of every network interface (${a.address}): anyone who can reach this ` +
                  'machine can load the game (GET and HEAD of the files in that folder, nothing else).');
      console.log('  --host 127.0.0.1 keeps it to this machine.');
    } else {
      console.log(`Listening on ${a.address} port ${p} only.`);
    }
    console.log(`  on this machine:  http://${EVERYWHERE.includes(host) ? 'localhost' : host}:${p}/`);
    for (const l of EVERYWHERE.includes(host) ? lanAddresses() : [])
      console.log(`  on a phone on the same network:  http://${l}:${p}/`);
    console.log('Press Ctrl+C to stop.');
  }, (err) => {
    console.error(`serve_web: cannot listen on ${host}:${port}: ${err.message}`);
    process.exit(1);
  });
}

module.exports = {startServer, lanAddresses, requestPath};
