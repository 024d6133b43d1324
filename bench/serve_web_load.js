#!/usr/bin/env node
// The site server under a storm of requests for one big file: its resident memory before, the
// most seen while the requests are answered, and after. Usage:
//   node bench/serve_web_load.js [--requests N] [--kib K] [--server PATH]
// --server names another copy of scripts/serve_web.js (an older tree's) to measure beside it.
// The server runs as a child process on loopback, port 0, on a folder of its own.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
};
const requests = Number(opt('--requests', '2000'));
const kib = Number(opt('--kib', '600'));
const script = path.resolve(opt('--server', path.join(__dirname, '..', 'scripts', 'serve_web.js')));

const rssKiB = (pid) => {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
};

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qs-load-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html>');
  fs.writeFileSync(path.join(dir, 'big.png'), Buffer.alloc(kib * 1024, 1)); // sent as it is
  const child = spawn(process.execPath, [script, '--dir', dir, '--port', '0', '--host', '127.0.0.1'],
                      {stdio: ['ignore', 'pipe', 'inherit']});
  const kill = setTimeout(() => child.kill('SIGKILL'), 120000);
  try {
    const port = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = /:(\d+)\/\s/.exec(out);
        if (m) resolve(Number(m[1]));
      });
      child.on('exit', () => reject(new Error('the server ended: ' + out)));
    });
    await new Promise((r) => setTimeout(r, 300));
    const before = rssKiB(child.pid);
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, rssKiB(child.pid)); }, 5);
    const agent = new http.Agent({maxSockets: Infinity});
    const t0 = Date.now();
    const results = await Promise.all(Array.from({length: requests}, () => new Promise((resolve) => {
      http.get({host: '127.0.0.1', port, path: '/big.png', agent}, (res) => {
        let n = 0;
        res.on('data', (d) => { n += d.length; });
        res.on('end', () => resolve(n));
      }).on('error', () => resolve(-1));
    })));
    const ms = Date.now() - t0;
    clearInterval(sampler);
    await new Promise((r) => setTimeout(r, 500));
    const whole = results.filter((n) => n === kib * 1024).length;
    console.log(`${path.relative(process.cwd(), script)}: ${requests} requests for ${kib} KiB at once, ` +
                `${whole} answered whole in ${ms} ms`);
    console.log(`  resident memory: ${(before / 1024).toFixed(0)} MiB before, ${(peak / 1024).toFixed(0)} MiB at most, ` +
                `${(rssKiB(child.pid) / 1024).toFixed(0)} MiB after`);
  } finally {
    clearTimeout(kill);
    child.kill('SIGKILL');
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
