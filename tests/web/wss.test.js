// wss from a browser: headless Chromium trusts the tests' own certificate authority the way a
// careful tester does, in a certificate store of its own (a fresh HOME with an NSS database that
// holds that one authority), with no certificate check switched off. It opens a WebSocket to the
// room server over TLS; a Chromium whose store lacks the authority is refused. Needs the desktop
// build's quorlsnake-server (./test builds it first).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync, spawn} = require('child_process');
const {chromium} = require('playwright-core');
const h = require('./harness.js');

const ROOT = path.join(__dirname, '..', '..');
const SERVER = process.env.QS_SERVER_PROGRAM || path.join(ROOT, 'build', 'debug', 'server', 'quorlsnake-server');

// The server on 127.0.0.1 at a free port with the test authority's certificate.
function startServer(dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(SERVER, ['--port', '0', '--tls-cert', path.join(dir, 'ca', 'server.pem'), '--tls-key',
                                 path.join(dir, 'ca', 'server.key')], {stdio: ['ignore', 'pipe', 'inherit']});
    let out = '';
    const timer = setTimeout(() => reject(new Error('no "listening" line from the server')), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({child, port: Number(m[1])});
      }
    });
    child.on('exit', (code) => reject(new Error('the server ended: ' + code)));
  });
}

// A HOME whose NSS store trusts `caFile` (or nothing when null) as an authority for servers.
function homeWith(dir, name, caFile) {
  const home = path.join(dir, name);
  const db = path.join(home, '.pki', 'nssdb');
  fs.mkdirSync(db, {recursive: true});
  execFileSync('certutil', ['-d', 'sql:' + db, '-N', '--empty-password']);
  if (caFile) execFileSync('certutil', ['-d', 'sql:' + db, '-A', '-t', 'C,,', '-n', 'QuorlSnake test', '-i', caFile]);
  return home;
}

async function browserIn(home) {
  return chromium.launch({
    executablePath: h.findChromium(), headless: true, env: {...process.env, HOME: home},
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-quic'],
  });
}

// Opens https://127.0.0.1:PORT/health and from that page a WebSocket to wss://.../play; what
// the page saw.
async function tryWss(browser, port) {
  const page = await browser.newPage();
  try {
    const res = await page.goto(`https://127.0.0.1:${port}/health`);
    const health = JSON.parse(await res.text());
    const opened = await page.evaluate((port) => new Promise((resolve) => {
      const ws = new WebSocket(`wss://127.0.0.1:${port}/play`);
      ws.binaryType = 'arraybuffer';
      ws.onopen = () => { ws.close(); resolve('open'); };
      ws.onerror = () => resolve('error');
      setTimeout(() => resolve('timeout'), 10000);
    }), port);
    return {health, opened};
  } catch (e) {
    return {error: String(e)};
  } finally {
    await page.close();
  }
}

test('Chromium reaches the room server over wss through the test authority, and only through it', async (t) => {
  if (!fs.existsSync(SERVER)) return t.skip('no ' + SERVER + ' (the desktop build makes it)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qs_wss_'));
  execFileSync('bash', [path.join(ROOT, 'scripts', 'make_test_ca.sh'), path.join(dir, 'ca')]);
  const {child, port} = await startServer(dir);
  const browsers = [];
  try {
    const trusting = await browserIn(homeWith(dir, 'trusting', path.join(dir, 'ca', 'ca.pem')));
    browsers.push(trusting);
    const got = await tryWss(trusting, port);
    assert.equal(got.error, undefined, got.error);
    assert.equal(got.health.ok, true);
    assert.equal(got.opened, 'open', 'the WebSocket opened over TLS');

    const stranger = await browserIn(homeWith(dir, 'stranger', null));
    browsers.push(stranger);
    const refused = await tryWss(stranger, port);
    assert.match(refused.error || '', /ERR_CERT_AUTHORITY_INVALID/, JSON.stringify(refused));
  } finally {
    for (const b of browsers) await b.close();
    child.kill('SIGTERM');
    await new Promise((r) => { child.on('exit', r); setTimeout(() => { child.kill('SIGKILL'); r(); }, 10000); });
    fs.rmSync(dir, {recursive: true, force: true});
  }
});
