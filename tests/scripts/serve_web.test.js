// scripts/serve_web.js as a person leaves it running on a network: the real script started on
// loopback, port 0, on a folder of its own beside a sibling folder and a folder outside it, then
// asked what an attacker or a careless browser would ask. Run: node --test tests/scripts
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const SCRIPT = path.join(__dirname, '..', '..', 'scripts', 'serve_web.js');

// base/site (served), base/site-x (a sibling whose name starts like it), base/outside.
function makeFolders() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qs-serve-'));
  const site = path.join(base, 'site');
  for (const d of ['site', 'site/icons', 'site-x', 'outside']) fs.mkdirSync(path.join(base, d));
  fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>QuorlSnake</title>');
  // Not compressible by size, so sent as is: a known body to compare byte for byte.
  fs.writeFileSync(path.join(site, 'quorlsnake.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  fs.writeFileSync(path.join(site, 'quorlsnake.data'), Buffer.alloc(600 * 1024, 7));
  fs.writeFileSync(path.join(site, 'quorlsnake.js'), 'var Module = {};\n'.repeat(400));
  fs.writeFileSync(path.join(site, 'quorlsnake.js.br'), zlib.brotliCompressSync(fs.readFileSync(path.join(site, 'quorlsnake.js'))));
  fs.writeFileSync(path.join(site, 'manifest.webmanifest'), '{}');
  fs.writeFileSync(path.join(site, 'icons', 'icon-192.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  fs.writeFileSync(path.join(base, 'site-x', 'f'), 'sibling secret');
  fs.writeFileSync(path.join(base, 'outside', 'secret.txt'), 'outside secret');
  fs.symlinkSync(path.join(base, 'outside'), path.join(site, 'linkdir'));
  fs.symlinkSync(path.join(base, 'outside', 'secret.txt'), path.join(site, 'link.txt'));
  fs.symlinkSync('index.html', path.join(site, 'home.html')); // a link that stays inside
  execFileSync('mkfifo', [path.join(site, 'pipe.js')]);
  return {base, site};
}

// The script as `./play --web` starts it, on a port of its own; resolves once it says its port.
function startScript(dir, host = '127.0.0.1') {
  const child = spawn(process.execPath, [SCRIPT, '--dir', dir, '--port', '0', '--host', host],
                      {stdio: ['ignore', 'pipe', 'pipe']});
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`no port in 10 s: ${out}`)); }, 10000);
    const look = () => {
      const m = /:(\d+)\/\s/.exec(out);
      if (m && /Press Ctrl\+C/.test(out)) {
        clearTimeout(timer);
        resolve({child, port: Number(m[1]), said: () => out});
      }
    };
    child.stdout.on('data', look);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ended (${code}): ${out}`)); });
  });
}

function stop(server) {
  server.child.removeAllListeners('exit');
  try { process.kill(server.child.pid, 'SIGKILL'); } catch (e) { /* already gone */ }
}

// One request written as raw bytes (so that any path and method reach the server as sent);
// resolves to {status, headers, body} once the server closes the connection.
function raw(port, method, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(10000, () => { socket.destroy(); reject(new Error(`${method} ${target}: no answer in 10 s`)); });
    socket.on('connect', () => {
      let text = `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n`;
      for (const [k, v] of Object.entries(headers)) text += `${k}: ${v}\r\n`;
      socket.write(text + '\r\n');
    });
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, split < 0 ? all.length : split).toString('latin1').split('\r\n');
      const status = Number((/^HTTP\/1\.1 (\d+)/.exec(head[0]) || [])[1]);
      const hs = {};
      for (const line of head.slice(1)) {
        const i = line.indexOf(':');
        if (i > 0) hs[line.slice(0, i).toLowerCase()] = line.slice(i + 1).trim();
      }
      resolve({status, headers: hs, body: split < 0 ? Buffer.alloc(0) : all.subarray(split + 4)});
    });
  });
}

let folders, server;
test.before(async () => {
  folders = makeFolders();
  server = await startScript(folders.site);
});
test.after(() => {
  if (server) stop(server);
  fs.rmSync(folders.base, {recursive: true, force: true});
});

test('it says where it listens and how to keep it to this machine', async () => {
  assert.match(server.said(), /Listening on 127\.0\.0\.1 port \d+ only/);
  const everywhere = await startScript(folders.site, '0.0.0.0');
  try {
    assert.match(everywhere.said(), /every network interface/);
    assert.match(everywhere.said(), /--host 127\.0\.0\.1 keeps it to this machine/);
    assert.equal((await raw(everywhere.port, 'GET', '/')).status, 200);
  } finally {
    stop(everywhere);
  }
});

test('nothing outside the folder is sent, whatever the path', async () => {
  const refused = [
    '/a%00b', '/index.html%00.png', '/%zz', '/..%2Fsite-x%2Ff', '/../site-x/f', '/%2e%2e/site-x/f',
    '/..%2F..%2F..%2F..%2Fetc%2Fpasswd', '/linkdir/secret.txt', '/link.txt', '/..%5Csite-x%5Cf',
    'http://127.0.0.1/../site-x/f', '*', '/pipe.js', '/nothing-here', '/icons',
  ];
  for (const target of refused) {
    const r = await raw(server.port, 'GET', target);
    assert.ok([400, 403, 404].includes(r.status), `${target}: ${r.status}`);
    assert.doesNotMatch(r.body.toString(), /secret|root:/, target);
  }
  // A link that stays inside is followed; an escaped name reads once, not twice.
  assert.equal((await raw(server.port, 'GET', '/home.html')).status, 200);
  fs.writeFileSync(path.join(folders.site, '%2e%2e'), 'a file of that very name');
  assert.equal((await raw(server.port, 'GET', '/%252e%252e')).body.toString(), 'a file of that very name');
  // Still up after all of it.
  assert.equal((await raw(server.port, 'GET', '/')).status, 200);
  assert.equal(server.child.exitCode, null);
});

test('only GET and HEAD are answered', async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'TRACE', 'OPTIONS', 'PATCH', 'PROPFIND']) {
    const r = await raw(server.port, method, '/index.html', {'Content-Length': 0});
    assert.equal(r.status, 405, method);
    assert.equal(r.headers.allow, 'GET, HEAD', method);
    assert.equal(r.body.length, 0, method);
  }
  const head = await raw(server.port, 'HEAD', '/quorlsnake.data');
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-length'], String(600 * 1024));
  assert.equal(head.body.length, 0);
});

test('each file goes with its type, whole, and compressed where the browser takes it', async () => {
  const types = [
    ['/', 'text/html; charset=utf-8'], ['/quorlsnake.wasm', 'application/wasm'],
    ['/quorlsnake.js', 'text/javascript; charset=utf-8'], ['/quorlsnake.data', 'application/octet-stream'],
    ['/manifest.webmanifest', 'application/manifest+json'], ['/icons/icon-192.png', 'image/png'],
  ];
  for (const [p, type] of types) {
    const r = await raw(server.port, 'GET', p);
    assert.equal(r.status, 200, p);
    assert.equal(r.headers['content-type'], type, p);
  }
  const wasm = await raw(server.port, 'GET', '/quorlsnake.wasm');
  assert.deepEqual(wasm.body, fs.readFileSync(path.join(folders.site, 'quorlsnake.wasm')));
  const data = await raw(server.port, 'GET', '/quorlsnake.data');
  assert.ok(data.body.equals(fs.readFileSync(path.join(folders.site, 'quorlsnake.data'))), 'the streamed file is whole');

  const br = await raw(server.port, 'GET', '/quorlsnake.js', {'Accept-Encoding': 'gzip, br'});
  assert.equal(br.headers['content-encoding'], 'br');
  assert.equal(zlib.brotliDecompressSync(br.body).toString(), fs.readFileSync(path.join(folders.site, 'quorlsnake.js'), 'utf8'));
  const gz = await raw(server.port, 'GET', '/quorlsnake.data', {'Accept-Encoding': 'gzip'});
  assert.equal(gz.headers['content-encoding'], 'gzip');
  assert.equal(zlib.gunzipSync(gz.body).length, 600 * 1024);
  assert.equal((await raw(server.port, 'GET', '/quorlsnake.js', {'If-None-Match': br.headers.etag, 'Accept-Encoding': 'br'})).status, 304);
  // A new build's file has a new tag.
  fs.writeFileSync(path.join(folders.site, 'quorlsnake.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 2, 0, 0, 0]));
  assert.equal((await raw(server.port, 'GET', '/quorlsnake.wasm', {'If-None-Match': wasm.headers.etag})).status, 200);
});

test('many readers at once all get the whole file and the server stays up', async () => {
  const want = fs.statSync(path.join(folders.site, 'quorlsnake.data')).size;
  // More at once than it reads files at once: the others wait their turn, none is refused.
  const answers = await Promise.all(Array.from({length: 400}, () => raw(server.port, 'GET', '/quorlsnake.data')));
  for (const r of answers) assert.equal(r.body.length, want);
  // A reader that stops reading and one that hangs up half-way end only their own requests.
  const stalled = net.connect(server.port, '127.0.0.1', () => stalled.write('GET /quorlsnake.data HTTP/1.1\r\nHost: x\r\n\r\n'));
  stalled.pause();
  const gone = net.connect(server.port, '127.0.0.1', () => {
    gone.write('GET /quorlsnake.data HTTP/1.1\r\nHost: x\r\n\r\n');
    gone.once('data', () => gone.destroy());
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await raw(server.port, 'GET', '/')).status, 200);
  stalled.destroy();
  assert.equal(server.child.exitCode, null);
});
