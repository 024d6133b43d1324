// Frames drawn a second by headless Chromium (software WebGL) at 844 x 390 CSS pixels and pixel
// ratio 3, beside an older build in the same interleaved run: on a menu screen where something
// moves (the skin chooser, its snake swimming: the main menu draws only when it changes) and in
// a game. This tree's build is measured twice: as it ships (the pixel ratio follows the frame
// times; the ratio it drew at last is printed) and pinned at the device's ratio (?ratio=device).
//
//   git archive main | tar -x -C /tmp/base && (cd /tmp/base && scripts/web.sh build)
//   scripts/web.sh build && (cd tests/web && npm ci)
//   node bench/web_frames.js --base /tmp/base [--runs 3]
//
// The frame rates are this machine's CPU drawing in software: compare the columns, with the load
// printed beside them.
'use strict';
const os = require('os');
const path = require('path');
const h = require('../tests/web/harness.js');

const ROOT = path.join(__dirname, '..');
const VIEW = {width: 844, height: 390};

function arg(name, dflt) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : dflt;
}

function median(xs) {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function serveBuild(tree) {
  const {startServer} = require(path.join(tree, 'scripts', 'serve_web.js'));
  const server = await startServer(path.join(tree, 'build', 'web', 'site'), 0, '127.0.0.1');
  server.url = `http://127.0.0.1:${server.address().port}/`;
  return server;
}

// Frames drawn a second over `ms`, and the pixel ratio drawn at by its end (older builds: 3).
async function rate(page, ms) {
  const a = await h.state(page), t0 = Date.now();
  await page.waitForTimeout(ms);
  const b = await h.state(page);
  return {fps: (b.framesDrawn - a.framesDrawn) * 1000 / (Date.now() - t0), ratio: b.pixelRatio ?? 3};
}

async function measure(browser, server, pinned) {
  const p = await h.phone(browser, {viewport: VIEW, dpr: 3, adaptiveRatio: !pinned});
  await p.page.goto(server.url + '?seed=3' + (pinned ? '&ratio=device' : ''));
  const s = await h.waitFor(p.page, (t) => t.built && t.menuShown && t.framesRun > 60, 'the menu', 60000);
  const k = s.unitsPerPixel, mww = s.stageWidth * k;
  const css = (ux, uy) => h.stageToCss(p.page, (Math.ceil(Math.ceil(s.stageWidth * k) / 2) + ux) / k,
                                      (Math.ceil(Math.ceil(s.stageHeight * k) / 2) + uy) / k);
  // SKINS: 700 units in from the left edge, at the bottom; the chooser's snake swims at once.
  const skins = await css(760 - mww / 2, 200);
  await h.tap(p.cdp, skins.x, skins.y);
  await p.page.waitForTimeout(3000); // the chooser open, the ratio settled
  const chooser = await rate(p.page, 4000);
  const select = await css(0, 122); // SELECT, the chooser's pill
  await h.tap(p.cdp, select.x, select.y);
  await h.waitFor(p.page, (t) => t.menuShown, 'the menu back', 20000);
  await p.page.waitForTimeout(1500); // its buttons take taps again
  const play = await css(0, 156); // PLAY OFFLINE
  await h.tap(p.cdp, play.x, play.y);
  await h.waitFor(p.page, (t) => t.playing && t.singlePlayer && t.alive && !t.menuShown, 'a game', 30000);
  await p.page.waitForTimeout(3000);
  const game = await rate(p.page, 4000);
  await p.context.close();
  return {chooser, game};
}

(async () => {
  const runs = Number(arg('--runs', '3'));
  const base = path.resolve(arg('--base', path.join(os.tmpdir(), 'base')));
  const servers = {before: await serveBuild(base), after: await serveBuild(ROOT)};
  const columns = [['before', 'before', true], ['after', 'after', false], ['after, ratio pinned', 'after', true]];
  const got = Object.fromEntries(columns.map(([name]) => [name, []]));
  const browser = await h.launch();
  const loads = [];
  for (let i = 0; i < runs; ++i) {
    for (const [name, build, pinned] of (i % 2 ? columns.slice().reverse() : columns)) {
      const r = await measure(browser, servers[build], pinned);
      got[name].push(r);
      console.error(`  ${name}: skin chooser ${r.chooser.fps.toFixed(1)} at ratio ${r.chooser.ratio}, ` +
                    `game ${r.game.fps.toFixed(1)} at ratio ${r.game.ratio}`);
    }
    loads.push(os.loadavg()[0]);
    console.error(`run ${i + 1}/${runs}, load ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  }
  await browser.close();
  for (const s of Object.values(servers)) s.close();
  const span = (xs) => `${Math.min(...xs).toFixed(0)} to ${Math.max(...xs).toFixed(0)} (median ${median(xs).toFixed(0)})`;
  console.log(`frames drawn a second, 844 x 390 at ratio 3, ${runs} runs, 1-minute load ${span(loads)}`);
  for (const [name] of columns) {
    const g = got[name];
    const ratios = (what) => g.map((r) => r[what].ratio).join(', ');
    console.log(`  ${name.padEnd(20)} skin chooser ${span(g.map((r) => r.chooser.fps))} at ratio ${ratios('chooser')};` +
                ` game ${span(g.map((r) => r.game.fps))} at ratio ${ratios('game')}`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
