// Shared set-up of the browser tests: the site served on loopback, Debian's Chromium through
// playwright-core with touch on, and helpers that read the game's state and drive touches
// through the DevTools protocol.
'use strict';
const path = require('path');
const fs = require('fs');
const {execFileSync} = require('child_process');
const {chromium} = require('playwright-core');
const {startServer} = require('../../scripts/serve_web.js');

// The web build folder: the site in site/, the canvas checks in check/.
const BUILD = process.env.QS_WEB_BUILD || path.join(__dirname, '..', '..', 'build', 'web');
const SHOTS = process.env.QS_WEB_SHOTS || path.join(BUILD, 'test-shots');

// Chromium from QS_CHROMIUM, else the one on PATH.
function findChromium() {
  if (process.env.QS_CHROMIUM) return process.env.QS_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], {encoding: 'utf8'}).trim();
    } catch (e) { /* not this one */ }
  }
  throw new Error('no Chromium found on PATH (install Debian\'s chromium or set QS_CHROMIUM)');
}

async function launch() {
  const args = [
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-quic', '--autoplay-policy=no-user-gesture-required',
  ];
  return chromium.launch({executablePath: findChromium(), headless: true, args});
}

// A phone held in landscape: touch, a device pixel ratio of 2.
async function phone(browser, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport || {width: 800, height: 400}, deviceScaleFactor: opts.dpr || 2,
    hasTouch: opts.hasTouch !== undefined ? opts.hasTouch : true,
    isMobile: opts.isMobile !== undefined ? opts.isMobile : true,
  });
  // The pixel ratio stays the device's, so that what a test reads is at the ratio it asked for,
  // unless the test is about the ratio following the frame times.
  if (!opts.adaptiveRatio) await context.addInitScript(() => { window.qsFixedRatio = true; });
  if (opts.init) await context.addInitScript(opts.init);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  const cdp = await context.newCDPSession(page);
  return {context, page, cdp};
}

async function state(page) {
  return page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._qs_web_state())));
}

async function probe(page, x, y, w, h) {
  return page.evaluate(([x, y, w, h]) => JSON.parse(Module.UTF8ToString(Module._qs_web_probe(x, y, w, h))),
                       [x, y, w, h]);
}

async function waitFor(page, fn, what, timeout = 30000) {
  const start = Date.now();
  let last;
  for (;;) {
    last = await state(page).catch(() => null);
    if (last && fn(last)) return last;
    if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(last)}`);
    await page.waitForTimeout(50);
  }
}

// Waits until the game has run `n` more frames.
async function frames(page, n) {
  const s0 = await state(page);
  return waitFor(page, (s) => s.framesRun >= s0.framesRun + n, `${n} frames`);
}

// Touches through the DevTools protocol, in CSS pixels of the page. `points` are [{x, y, id}].
async function touch(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map((p) => ({x: p.x, y: p.y, id: p.id || 0, radiusX: 1, radiusY: 1, force: 1})),
  });
}

async function tap(cdp, x, y) {
  await touch(cdp, 'touchStart', [{x, y}]);
  await touch(cdp, 'touchEnd', []);
}

// The CSS position of a point of the game's stage (canvas pixels).
async function stageToCss(page, sx, sy) {
  return page.evaluate(([sx, sy]) => {
    const r = Module.canvas.getBoundingClientRect(); // the stage is QS.bufferW x QS.bufferH pixels
    return {x: r.left + sx * r.width / QS.bufferW, y: r.top + sy * r.height / QS.bufferH};
  }, [sx, sy]);
}

async function open(browser, opts = {}) {
  const p = await phone(browser, opts);
  if (opts.beforeLoad) await opts.beforeLoad(p);
  await p.page.goto(opts.url || (module.exports.baseUrl + '?seed=3'));
  if (opts.noWait) return p;
  // The game takes touches from its eighth frame on.
  await waitFor(p.page, (s) => s.started && s.built && s.framesRun > 10, 'the menu');
  return p;
}

async function serve() {
  if (!fs.existsSync(path.join(BUILD, 'site', 'index.html'))) throw new Error(`no web build in ${BUILD}: run ./test --web`);
  const server = await startServer(BUILD, 0, '127.0.0.1');
  module.exports.rootUrl = `http://127.0.0.1:${server.address().port}/`;
  module.exports.baseUrl = module.exports.rootUrl + 'site/';
  return server;
}

function shotPath(name) {
  fs.mkdirSync(SHOTS, {recursive: true});
  return path.join(SHOTS, name);
}

// One server and one browser for a test file: started before its first test, closed after its
// last. Their handles are the returned object's `server` and `browser`.
function shareBrowser(test) {
  const env = {server: null, browser: null};
  test.before(async () => {
    env.server = await serve();
    env.browser = await launch();
  });
  test.after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) env.server.close();
  });
  return env;
}

// Centred layout units (the menu's coordinates) to CSS pixels of the page.
async function unitsToCss(page, s, ux, uy) {
  const k = s.unitsPerPixel; // units per stage pixel
  const sx = (Math.ceil(Math.ceil(s.stageWidth * k) / 2) + ux) / k;
  const sy = (Math.ceil(Math.ceil(s.stageHeight * k) / 2) + uy) / k;
  return stageToCss(page, sx, sy);
}

module.exports = {launch, findChromium, phone, open, serve, shareBrowser, state, probe, waitFor, frames, touch, tap, stageToCss,
                  unitsToCss, shotPath, baseUrl: ''};
