// The web build as a phone keeps it: the home-screen metadata and icons, the service worker that
// lets a second start play with no network and takes a new version at the start after it is
// published, and a first visit that downloads each file once, compressed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness.js');
const {startServer} = require('../../scripts/serve_web.js');

const env = h.shareBrowser(test);

// Width and height from a PNG's header, or null when the bytes are not a PNG.
function pngSize(buf) {
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (buf.length < 24 || !buf.subarray(0, 8).equals(sig) || buf.toString('latin1', 12, 16) !== 'IHDR') return null;
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

// Waits until the service worker has kept the files and controls the page.
async function installed(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => !!navigator.serviceWorker.controller, null, {timeout: 30000});
}

async function version(page) {
  return page.evaluate(() => document.querySelector('meta[name="qs-version"]').content);
}

test('the page carries what a phone needs to put the game on its home screen', async () => {
  const get = async (rel) => {
    const r = await fetch(h.baseUrl + rel);
    assert.equal(r.status, 200, rel);
    return Buffer.from(await r.arrayBuffer());
  };
  const manifest = JSON.parse((await get('manifest.webmanifest')).toString('utf8'));
  assert.equal(manifest.name, 'QuorlSnake');
  assert.ok(manifest.short_name && manifest.short_name.length <= 12, 'a short name that fits under an icon');
  assert.equal(manifest.display, 'fullscreen');
  assert.equal(manifest.orientation, 'landscape');
  for (const c of ['background_color', 'theme_color']) assert.match(manifest[c], /^#[0-9a-f]{6}$/i, c);
  assert.equal(new URL(manifest.start_url, h.baseUrl).href, h.baseUrl);
  // Every icon exists, is a PNG and is as big as the manifest says; the usual sizes are there,
  // one of them maskable.
  const sizes = new Set();
  for (const icon of manifest.icons) {
    const size = pngSize(await get(icon.src));
    assert.ok(size, `${icon.src} is a PNG`);
    assert.equal(`${size[0]}x${size[1]}`, icon.sizes, icon.src);
    assert.equal(icon.type, 'image/png');
    sizes.add(`${icon.sizes} ${icon.purpose || 'any'}`);
  }
  for (const want of ['192x192 any', '512x512 any', '512x512 maskable']) assert.ok(sizes.has(want), want);

  const page = (await get('')).toString('utf8');
  const tag = (re) => { const m = re.exec(page); return m && m[1]; };
  assert.equal(tag(/<link rel="manifest" href="([^"]+)"/), 'manifest.webmanifest');
  const touchIcon = tag(/<link rel="apple-touch-icon" href="([^"]+)"/);
  assert.deepEqual(pngSize(await get(touchIcon)), [180, 180], 'the touch icon is 180 pixels square');
  const pageIcon = /<link rel="icon" type="image\/png" sizes="(\d+)x(\d+)" href="([^"]+)"/.exec(page);
  assert.ok(pageIcon, 'the page has an icon of a stated size');
  assert.deepEqual(pngSize(await get(pageIcon[3])), [Number(pageIcon[1]), Number(pageIcon[2])], pageIcon[3]);
  for (const name of ['apple-mobile-web-app-capable', 'mobile-web-app-capable']) {
    assert.equal(tag(new RegExp(`<meta name="${name}" content="([^"]+)"`)), 'yes', name);
  }
  assert.ok((tag(/<meta name="description" content="([^"]+)"/) || '').length > 40, 'a description');
  assert.ok(tag(/<meta name="apple-mobile-web-app-title" content="([^"]+)"/), 'a home-screen title');
  assert.match(tag(/<meta name="qs-version" content="([^"]+)"/), /^[0-9a-f]{16}$/, 'the page is stamped with its version');
  assert.match(tag(/<title>([^<]+)<\/title>/), /QuorlSnake/);
});

test('after one visit the game starts and plays with no network; PLAY ONLINE still asks', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  await installed(page);
  await context.setOffline(true);
  await page.reload();
  await h.waitFor(page, (s) => s.started && s.built && s.framesRun > 10, 'the menu, offline');
  assert.ok(await page.evaluate(() => fetch('nothing-here').then(() => false, () => true)), 'no network');
  page.errors = page.errors.filter((e) => !/ERR_FAILED/.test(e)); // that probe's own failure
  // The emulated network status reads online again after a reload: set it once more.
  await context.setOffline(false);
  await context.setOffline(true);
  const s = await h.state(page);
  // PLAY ONLINE asks the browser and is told there is no network.
  let at = await h.unitsToCss(page, s, 0, 15 + 30);
  await h.tap(cdp, at.x, at.y);
  await page.waitForSelector('.qs-dialog', {timeout: 10000});
  await page.click('.qs-dialog button');
  await page.waitForSelector('.qs-dialog', {state: 'detached', timeout: 5000});
  // PLAY OFFLINE plays: the snake moves.
  at = await h.unitsToCss(page, s, 0, 126 + 30);
  await h.tap(cdp, at.x, at.y);
  const t0 = await h.waitFor(page, (t) => t.playing && t.singlePlayer && t.alive, 'an offline game');
  await h.waitFor(page, (t) => t.framesRun > t0.framesRun + 30 && t.playing && !t.menuShown, 'the game going on');
  const shot = h.shotPath('offline-game.png');
  await page.screenshot({path: shot});
  const lit = await h.probe(page, 0, 0, s.stageWidth, s.stageHeight);
  assert.ok(lit.lit > lit.pixels * 0.01 && lit.mean[2] > 10, `the arena is drawn offline (${JSON.stringify(lit)})`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a new version on the server is fetched in the background and taken at the next start', async () => {
  // A copy of the site that can be changed as a new build would change it.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qs-site-'));
  const build = process.env.QS_WEB_BUILD || path.join(__dirname, '..', '..', 'build', 'web');
  fs.cpSync(path.join(build, 'site'), dir, {recursive: true, preserveTimestamps: true});
  const own = await startServer(dir, 0, '127.0.0.1');
  const url = `http://127.0.0.1:${own.address().port}/?seed=3`;
  try {
    const {page, context} = await h.open(env.browser, {url});
    await installed(page);
    const first = await version(page);
    // Publish: the page and the worker of a new version (their precompressed copies are now older
    // than they are, so the server compresses the new files itself).
    const next = 'feedfacefeedface';
    for (const f of ['index.html', 'sw.js']) {
      const p = path.join(dir, f);
      fs.writeFileSync(p, fs.readFileSync(p, 'utf8').split(first).join(next));
      const later = new Date(Date.now() + 2000);
      fs.utimesSync(p, later, later);
    }
    // This start still runs the kept version, and finds the new one meanwhile.
    await page.reload();
    await h.waitFor(page, (s) => s.started && s.framesRun > 10, 'the menu after the first reload');
    assert.equal(await version(page), first, 'a start runs the version it was kept with');
    const kept = async () => page.evaluate(() => caches.keys());
    for (let i = 0; i < 150 && (await kept()).join() !== 'quorlsnake-' + next; ++i) await page.waitForTimeout(200);
    assert.deepEqual(await kept(), ['quorlsnake-' + next], 'the new version kept, the old one dropped');
    // The next start is the new version.
    await page.reload();
    await h.waitFor(page, (s) => s.started && s.framesRun > 10, 'the menu after the second reload');
    assert.equal(await version(page), next);
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    own.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('a first visit downloads every file once, compressed', async () => {
  env.server.sent.length = 0;
  const {page, context} = await h.open(env.browser, {url: h.baseUrl});
  await installed(page);
  const bodies = new Map();
  for (const r of env.server.sent) {
    if (!r.path.startsWith('/site/')) continue;
    if (r.status === 200) bodies.set(r.path, (bodies.get(r.path) || []).concat([r]));
  }
  for (const f of ['index.html', 'quorlsnake.js', 'quorlsnake.wasm', 'quorlsnake.data', 'sw.js', 'manifest.webmanifest']) {
    const got = bodies.get('/site/' + f) || [];
    assert.equal(got.length, 1, `${f} downloaded once (${JSON.stringify(env.server.sent.filter((r) => r.path.endsWith(f)))})`);
    assert.match(got[0].encoding, /^(br|gzip)$/, `${f} compressed`);
  }
  for (const [p, got] of bodies) assert.equal(got.length, 1, `${p} downloaded once`);
  // The art is decoded from the one data file: the page fetches no picture of its own.
  const images = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => /\.svg($|\?)/.test(e.name)).map((e) => e.name));
  assert.deepEqual(images, []);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('each picture is decoded once, with the bounds the browser measures on its copy without glows', async () => {
  // Counts the SVG pictures handed to the browser's decoder.
  const count = () => {
    window.qsSvgDecodes = 0;
    const make = URL.createObjectURL;
    URL.createObjectURL = function (blob) {
      if (blob && blob.type === 'image/svg+xml') window.qsSvgDecodes += 1;
      return make.apply(this, arguments);
    };
  };
  const {page, context} = await h.open(env.browser, {init: count});
  const bounds = () => page.evaluate(() => [window.qsSvgDecodes,
    Object.fromEntries(Object.entries(QS.images).map(([k, v]) => [k, v.bounds]))]);
  const [firstDecodes, first] = await bounds();
  const pictures = Object.keys(first).length;
  assert.ok(pictures >= 9, `${pictures} pictures`);
  assert.equal(firstDecodes, pictures, 'a first start decodes each picture once');
  // The table that comes with the page is what the browser measures now, picture by picture.
  const measured = await page.evaluate(() => QS.measureAll('/assets'));
  assert.deepEqual(await page.evaluate(() => QS.shippedBounds), measured,
                   'web/svg_bounds.js is out of date: run node scripts/svg_bounds.js');
  const drawnBounds = await page.evaluate(() => Object.fromEntries(Object.entries(QS.images)
    .map(([k, v]) => [k, [v.bounds[0] - v.vx, v.bounds[1] - v.vy, v.bounds[2], v.bounds[3]]])));
  assert.deepEqual(drawnBounds, Object.fromEntries(Object.entries(measured).map(([k, v]) => [k, v.b])));
  await page.reload();
  await h.waitFor(page, (s) => s.started && s.built && s.framesRun > 10, 'the menu again');
  const [againDecodes, again] = await bounds();
  assert.equal(againDecodes, pictures);
  assert.deepEqual(again, first);
  // A picture the table does not know (changed since it was written) is measured on its copy,
  // then kept on the device; a damaged kept entry is measured again, not trusted.
  const path = '/assets/Select_joystickBtn.svg';
  const reload = (damage) => page.evaluate(async ([p, d]) => {
    QS.shippedBounds[p].d = 'changed';
    QS.keptBounds = null;
    if (d) localStorage.setItem(QS.BOUNDS_KEY, JSON.stringify({[p]: {d: 'x', b: ['a', 0, 0, 0]}}));
    else localStorage.removeItem(QS.BOUNDS_KEY);
    const n = QS.svgDecodes;
    await QS.loadSvg(p);
    return [QS.svgDecodes - n, QS.images[p].bounds, QS.boundsTable()[p] && QS.boundsTable()[p].b];
  }, [path, damage]);
  for (const damage of [false, true]) {
    const [decodes, b, kept] = await reload(damage);
    assert.equal(decodes, 2, `an unknown picture is measured on a copy (damaged table: ${damage})`);
    assert.deepEqual(b, first[path]);
    assert.deepEqual(kept, measured[path].b);
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});
