#!/usr/bin/env node
// Serves the web build (build/web/site) as static files, for a phone on the same network or for
// the browser tests. Usage: scripts/serve_web.js [--dir DIR] [--port N] [--host ADDR]
// Used as a module, startServer(dir, port, host) resolves to the listening server.
'use strict';
const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json',
};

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
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
        return;
      }
      // Compressed for browsers that take it (all do): a phone on Wi-Fi loads a third as much.
      const headers = {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                       'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding'};
      if (/\bgzip\b/.test(req.headers['accept-encoding'] || '') && body.length > 1024) {
        body = zlib.gzipSync(body, {level: 6});
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    });
  });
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
