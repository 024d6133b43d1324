// Size of the web build and its time to the first frame in headless Chromium (software WebGL),
// served on loopback. Run after ./test --web: node bench/web_first_frame.js [runs]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const h = require('../tests/web/harness.js');

const site = path.join(__dirname, '..', 'build', 'web', 'site');

function sizes() {
  const out = {};
  for (const f of ['quorlsnake.wasm', 'quorlsnake.js', 'quorlsnake.data', 'index.html']) {
    const body = fs.readFileSync(path.join(site, f));
    out[f] = {raw: body.length, gzip: zlib.gzipSync(body, {level: 9}).length,
              brotli: zlib.brotliCompressSync(body).length};
  }
  return out;
}

(async () => {
  const runs = Number(process.argv[2] || 5);
  console.log(JSON.stringify(sizes(), null, 1));
  const server = await h.serve();
  const browser = await h.launch();
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const p = await h.phone(browser);
    await p.page.goto(h.baseUrl + '?seed=3');
    await h.waitFor(p.page, (s) => s.framesDrawn >= 1, 'the first frame');
    const t = await p.page.evaluate(() => ({first: QS.firstFrameMs, main: QS.mainMs, assets: QS.assetsMs,
                                            start: QS.startMs}));
    times.push(t.first);
    console.log(`run ${i + 1}: first frame at ${t.first.toFixed(0)} ms after navigation start ` +
                `(main ${t.main.toFixed(0)}, art and fonts decoded ${t.assets.toFixed(0)}, game start ${t.start.toFixed(0)})`);
    await p.context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)}`);
  await browser.close();
  server.close();
})();
