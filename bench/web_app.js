// The web build as a phone meets it, beside an older build in the same interleaved run: the
// first download, compressed as served; pictures fetched; Lighthouse's mobile scores and times
// at 844 x 390 in landscape at ratio 3 (the game as a phone shows it), and on Lighthouse's own
// portrait default (which shows the "turn your device" notice); the first drawn frame of a
// first and of a second start; the frame rates of the menu and of a game at pixel ratios 3, 2
// and 1 (844 x 390 CSS pixels, touch). Each build is served by its own scripts/serve_web.js.
//
//   git archive 48f7ee7 | tar -x -C /tmp/i18-base    (an older tree, e.g. today's main)
//   (cd /tmp/i18-base && scripts/web.sh build)
//   ./test --web      (or scripts/web.sh build, then cd tests/web && npm ci)
//   node bench/web_app.js --base /tmp/i18-base [--runs 5] [--lighthouse-runs 3] [--no-lighthouse]
//
// Lighthouse 12.2.3 is installed from npm into build/lighthouse the first time. Chromium is
// Debian's, with software WebGL, so the frame rates are those of this machine's CPU: compare the
// two columns, not the numbers with a phone's.
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const os = require('os');
const h = require('../tests/web/harness.js');

const ROOT = path.join(__dirname, '..');
const LH_DIR = path.join(ROOT, 'build', 'lighthouse');
const LH_VERSION = '12.2.3';
const VIEW = {width: 844, height: 390};

function arg(name, dflt) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : dflt;
}
const flag = (name) => process.argv.includes(name);

function median(xs) {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function lighthouseModule() {
  const pkg = path.join(LH_DIR, 'node_modules', 'lighthouse', 'package.json');
  if (!fs.existsSync(pkg) || JSON.parse(fs.readFileSync(pkg, 'utf8')).version !== LH_VERSION) {
    fs.mkdirSync(LH_DIR, {recursive: true});
    if (!fs.existsSync(path.join(LH_DIR, 'package.json')))
      fs.writeFileSync(path.join(LH_DIR, 'package.json'), '{"private": true}\n');
    console.error(`installing lighthouse@${LH_VERSION} into ${LH_DIR}`);
    execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', `lighthouse@${LH_VERSION}`],
                 {cwd: LH_DIR, stdio: 'inherit'});
  }
  return path.join(LH_DIR, 'node_modules', 'lighthouse');
}

// A build's own server with a count of the bytes of every answer (as sent: compressed).
async function serveBuild(tree) {
  const {startServer} = require(path.join(tree, 'scripts', 'serve_web.js'));
  const server = await startServer(path.join(tree, 'build', 'web', 'site'), 0, '127.0.0.1');
  server.bytes = [];
  server.prependListener('request', (req, res) => {
    const writeHead = res.writeHead;
    res.writeHead = function (status, headers) {
      const n = Number((headers && headers['Content-Length']) || 0);
      server.bytes.push({path: new URL(req.url, 'http://x').pathname, status, bytes: n});
      return writeHead.apply(this, arguments);
    };
  });
  server.url = `http://127.0.0.1:${server.address().port}/`;
  return server;
}

// One first visit (a fresh browser profile) of 8 s: every byte the server sent, by file.
async function download(browser, server) {
  server.bytes.length = 0;
  const p = await h.phone(browser, {viewport: VIEW, dpr: 3});
  await p.page.goto(server.url);
  await h.waitFor(p.page, (s) => (s.framesRun ?? s.framesDrawn) > 10, 'the menu'); // builds before framesRun drew every frame
  await p.page.waitForTimeout(4000); // the service worker, where there is one, keeps its files
  await p.context.close();
  const by = {};
  for (const r of server.bytes) by[r.path] = (by[r.path] || 0) + r.bytes;
  return by;
}

// The first drawn frame of a first visit and of the start after it (the same browser profile:
// what the page keeps between starts is kept).
async function firstFrame(browser, server) {
  const p = await h.phone(browser, {viewport: VIEW, dpr: 3});
  await p.page.goto(server.url + '?seed=3');
  await h.waitFor(p.page, (s) => s.framesDrawn >= 1, 'the first frame');
  const first = await p.page.evaluate(() => QS.firstFrameMs);
  await h.waitFor(p.page, (s) => (s.framesRun ?? s.framesDrawn) > 30, 'the menu settled');
  await p.page.waitForTimeout(1500); // whatever the page keeps is written by now
  // (A build that keeps its sheets says when they are written.)
  for (let i = 0; i < 100; ++i) {
    const kept = await p.page.evaluate(() => typeof QS.sheetsWritten !== 'number' || QS.sheetsWritten > 0 ||
                                             !QS.sheetsCanKeep());
    if (kept) break;
    await p.page.waitForTimeout(100);
  }
  await p.page.reload();
  await h.waitFor(p.page, (s) => s.framesDrawn >= 1, 'the first frame of the second start');
  const second = await p.page.evaluate(() => QS.firstFrameMs);
  await p.context.close();
  return {first, second};
}

// Frames a second over 3 s in the menu and then in a game, at a pixel ratio: the frames the game
// ran (a still menu runs every frame but draws none, so frames drawn would read 0 there), and in
// a game, where every frame moves, the frames drawn.
async function frameRates(browser, server, dpr) {
  const p = await h.phone(browser, {viewport: VIEW, dpr});
  await p.page.goto(server.url + '?seed=3');
  const rate = async (counter) => {
    const a = await h.state(p.page), t0 = Date.now();
    await p.page.waitForTimeout(3000);
    const b = await h.state(p.page);
    const n = (s) => s[counter] ?? s.framesDrawn; // builds before framesRun counted only frames drawn
    return (n(b) - n(a)) * 1000 / (Date.now() - t0);
  };
  await h.waitFor(p.page, (s) => s.built && s.menuShown && (s.framesRun ?? s.framesDrawn) > 30, 'the menu', 60000);
  const menu = await rate('framesRun');
  const s = await h.state(p.page);
  const k = s.unitsPerPixel;
  const at = await h.stageToCss(p.page, (Math.ceil(Math.ceil(s.stageWidth * k) / 2)) / k,
                                (Math.ceil(Math.ceil(s.stageHeight * k) / 2) + 156) / k);
  await h.tap(p.cdp, at.x, at.y);
  await h.waitFor(p.page, (t) => t.playing && t.alive && !t.menuShown, 'a game', 30000).catch(() => null);
  await p.page.waitForTimeout(500);
  const play = await rate('framesDrawn');
  await p.context.close();
  return {menu, play};
}

// Lighthouse's mobile run as a phone player holds the phone (landscape, 844 x 390 at ratio 3),
// or on Lighthouse's own default screen, a portrait 412 x 823 page: the game's "turn your
// device" notice, not the game.
const LH_SCREENS = {
  landscape: {mobile: true, width: 844, height: 390, deviceScaleFactor: 3, disabled: false},
  notice: null,
};

async function lighthouse(lhPath, url, screen) {
  const {default: run} = await import(path.join(lhPath, 'core', 'index.js'));
  const launcher = await import(path.join(LH_DIR, 'node_modules', 'chrome-launcher', 'dist', 'index.js'));
  const chrome = await launcher.launch({
    chromePath: process.env.QS_CHROMIUM || '/usr/bin/chromium',
    chromeFlags: ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const flags = {port: chrome.port, output: 'json', logLevel: 'error', formFactor: 'mobile',
                   onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo']};
    if (LH_SCREENS[screen]) flags.screenEmulation = LH_SCREENS[screen];
    const r = await run(url, flags);
    const lhr = r.lhr, a = lhr.audits;
    const svg = ((a['network-requests'].details || {}).items || []).filter((i) => /svg/.test(i.mimeType || ''));
    return {
      perf: lhr.categories.performance.score, a11y: lhr.categories.accessibility.score,
      bp: lhr.categories['best-practices'].score, seo: lhr.categories.seo.score,
      lcp: a['largest-contentful-paint'].numericValue, tti: a.interactive.numericValue,
      tbt: a['total-blocking-time'].numericValue, svgRequests: svg.length,
      failedA11y: Object.values(lhr.categories.accessibility.auditRefs).map((ref) => a[ref.id])
        .filter((x) => x && x.score === 0 && x.scoreDisplayMode === 'binary').map((x) => x.id),
    };
  } finally {
    await chrome.kill();
  }
}

(async () => {
  const baseTree = path.resolve(arg('--base', path.join(os.tmpdir(), 'i18-base')));
  const runs = Number(arg('--runs', '5'));
  const lhRuns = flag('--no-lighthouse') ? 0 : Number(arg('--lighthouse-runs', '3'));
  const builds = {before: await serveBuild(baseTree), after: await serveBuild(ROOT)};
  const names = Object.keys(builds);
  const got = {};
  for (const n of names) got[n] = {dl: [], first: [], second: [], fps: {1: [], 2: [], 3: []}, lh: [], lhNotice: []};
  const browser = await h.launch();
  for (let i = 0; i < runs; ++i) {
    for (const n of (i % 2 ? names.slice().reverse() : names)) {
      if (i < 2) got[n].dl.push(await download(browser, builds[n]));
      const ff = await firstFrame(browser, builds[n]);
      got[n].first.push(ff.first);
      got[n].second.push(ff.second);
      if (i < 3) for (const dpr of [3, 2, 1]) got[n].fps[dpr].push(await frameRates(browser, builds[n], dpr));
    }
    console.error(`run ${i + 1}/${runs} done, load ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  }
  await browser.close();
  if (lhRuns) {
    const lh = lighthouseModule();
    for (let i = 0; i < lhRuns; ++i) {
      for (const n of (i % 2 ? names.slice().reverse() : names)) {
        got[n].lh.push(await lighthouse(lh, builds[n].url, 'landscape'));
        got[n].lhNotice.push(await lighthouse(lh, builds[n].url, 'notice'));
      }
    }
  }
  for (const n of names) builds[n].close();

  const kib = (b) => (b / 1024).toFixed(0);
  const rows = [];
  const cell = {};
  for (const n of names) {
    const g = got[n], dl = g.dl[g.dl.length - 1];
    const file = (re) => Object.entries(dl).filter(([p]) => re.test(p)).reduce((s, [, b]) => s + b, 0);
    const total = Object.values(dl).reduce((s, b) => s + b, 0);
    const fps = (dpr, what) => g.fps[dpr].map((f) => f[what]);
    const range = (xs) => `${Math.min(...xs).toFixed(0)} to ${Math.max(...xs).toFixed(0)} (median ${median(xs).toFixed(0)})`;
    const lh = (k) => median(g.lh.map((r) => r[k]));
    const lhn = (k) => median(g.lhNotice.map((r) => r[k]));
    cell[n] = {
      download: `${kib(total)} KiB (data ${kib(file(/\.data$/))}, wasm ${kib(file(/\.wasm$/))}, js ${kib(file(/\.js$/))}, ` +
                `page ${kib(file(/(\/|\.html)$/))}, icons ${kib(file(/\.png$/))})`,
      svg: g.lh.length ? `${median(g.lh.map((r) => r.svgRequests))} picture requests` : '-',
      scores: g.lh.length ? ['perf', 'a11y', 'bp', 'seo'].map((k) => lh(k).toFixed(2)).join(' / ') : '-',
      times: g.lh.length ? `${(lh('lcp') / 1000).toFixed(1)} s, ${(lh('tti') / 1000).toFixed(1)} s, ${lh('tbt').toFixed(0)} ms` : '-',
      notice: g.lhNotice.length ? ['perf', 'a11y'].map((k) => lhn(k).toFixed(2)).join(' / ') +
                                    `, TBT ${lhn('tbt').toFixed(0)} ms` : '-',
      first: `median ${(median(g.first) / 1000).toFixed(2)} s`,
      second: `median ${(median(g.second) / 1000).toFixed(2)} s (${(median(g.second) / median(g.first)).toFixed(2)}x the first)`,
      menu: [3, 2, 1].map((d) => range(fps(d, 'menu'))).join(' / '),
      play: [3, 2, 1].map((d) => range(fps(d, 'play'))).join(' / '),
      a11yFailed: g.lh.length ? g.lh[g.lh.length - 1].failedA11y.join(', ') || 'none' : '-',
    };
  }
  const figures = [
    ['download, compressed as served (first visit)', 'download'],
    ['SVG clips: picture requests in Lighthouse\'s network list', 'svg'],
    ['Lighthouse mobile, 844 x 390 landscape at ratio 3: performance / accessibility / best practices / SEO', 'scores'],
    ['Lighthouse, landscape: largest contentful paint, time to interactive, total blocking time', 'times'],
    ['Lighthouse on its default portrait page (the "turn your device" notice): performance / accessibility, TBT', 'notice'],
    ['first drawn frame (page\'s own figure), ratio 3', 'first'],
    ['first drawn frame of the second start, same profile', 'second'],
    ['frames run a second at ratio 3 / 2 / 1, menu', 'menu'],
    ['frames drawn a second at ratio 3 / 2 / 1, play', 'play'],
    ['accessibility audits failed (last run)', 'a11yFailed'],
  ];
  for (const [label, key] of figures) rows.push([label, cell.before[key], cell.after[key]]);
  const w = [0, 1, 2].map((c) => Math.max(...rows.map((r) => r[c].length), ['figure', 'before', 'after'][c].length));
  const line = (r) => '| ' + r.map((x, c) => x.padEnd(w[c])).join(' | ') + ' |';
  console.log(`before: ${baseTree}, after: ${ROOT}; ${runs} interleaved runs, ${lhRuns} Lighthouse runs each; ` +
              `load ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}, ${os.cpus().length} cores`);
  console.log(line(['figure', 'before', 'after']));
  console.log('|' + w.map((n) => '-'.repeat(n + 2)).join('|') + '|');
  for (const r of rows) console.log(line(r));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
