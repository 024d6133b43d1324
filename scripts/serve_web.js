#!/usr/bin/env node
// Serves the web build (build/web/site) as static files, for a phone on the same network or for
// the browser tests. Usage: scripts/serve_web.js [--dir DIR] [--port N] [--host ADDR]
// Used as a module, startServer(dir, port, host) resolves to the listening server; its `sent`
// lists what it answered: {path, status, encoding, bytes}.
'use strict';
const crypto = require('crypto');
const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.woff2': 'font/woff2',
};

// The copies the build compressed beforehand (name.br, name.gz), best first.
const PRECOMPRESSED = [['br', '.br'], ['gzip', '.gz']];

function accepts(req, coding) {
  return new RegExp('\\b' + coding + '\\b').test(req.headers['accept-encoding'] || '');
}

function startServer(dir, port = 0, host = '127.0.0.1') {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(root, '.' + rel);
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
        return;
      }
      // The names do not change from one build to the next, so the browser asks every time and
      // an unchanged file costs it a 304 (offline play is the service worker's, see web/sw.js).
      const headers = {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                       'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding'};
      let send = file;
      for (const [coding, suffix] of PRECOMPRESSED) {
        if (!accepts(req, coding)) continue;
        try {
          if (fs.statSync(file + suffix).mtimeMs >= st.mtimeMs) {
            send = file + suffix;
            headers['Content-Encoding'] = coding;
            break;
          }
        } catch (e) { /* no such copy */ }
      }
      fs.readFile(send, (err2, body) => {
        if (err2) {
          res.writeHead(500).end();
          return;
        }
        // A file the build did not compress (a stale copy is ignored above) is compressed here.
        if (!headers['Content-Encoding'] && accepts(req, 'gzip') && body.length > 1024 &&
            !/\.(png|woff2)$/.test(file)) {
          body = zlib.gzipSync(body, {level: 6});
          headers['Content-Encoding'] = 'gzip';
        }
        headers['ETag'] = '"' + crypto.createHash('sha1').update(body).digest('base64').slice(0, 20) + '"';
        if (req.headers['if-none-match'] === headers['ETag']) {
          server.sent.push({path: rel, status: 304, encoding: '', bytes: 0});
          res.writeHead(304, {'ETag': headers['ETag'], 'Cache-Control': headers['Cache-Control'], 'Vary': headers['Vary']});
          res.end();
          return;
        }
        headers['Content-Length'] = body.length;
        server.sent.push({path: rel, status: 200, encoding: headers['Content-Encoding'] || '', bytes: body.length});
        res.writeHead(200, headers);
        res.end(req.method === 'HEAD' ? undefined : body);
      });
    });
  });
  server.sent = [];
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

// Addresses of this machine that a phone on the same network can reach.
function lanAddresses() {
  const out = [];
  for (const list of Object.values(os.networkInterfaces()))
    for (const a of list || []) if (a.family === 'IPv4' && !a.internal) out.push(a.address);
  return out;
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
  };
  const dir = opt('--dir', path.join(__dirname, '..', 'build', 'web', 'site'));
  const port = Number(opt('--port', '8080'));
  const host = opt('--host', '0.0.0.0');
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve_web: no web build in ${dir} (run ./play --web)`);
    process.exit(1);
  }
  startServer(dir, port, host).then((server) => {
    const p = server.address().port;
    console.log(`QuorlSnake is served from ${dir}`);
    console.log(`  on this machine:  http://localhost:${p}/`);
    for (const a of host === '0.0.0.0' ? lanAddresses() : [])
      console.log(`  on a phone on the same network:  http://${a}:${p}/`);
    console.log('Press Ctrl+C to stop.');
  }, (err) => {
    console.error(`serve_web: cannot listen on ${host}:${port}: ${err.message}`);
    process.exit(1);
  });
}

module.exports = {startServer, lanAddresses};
