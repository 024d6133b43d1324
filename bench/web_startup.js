// The web build's start-up on the main thread: every task over 50 ms from navigation until all
// the pictures are drawn (and, where the build keeps its sheets, written), with what runs in it
// (the sampling profiler's self time by function, the top of them), for a first start (a fresh
// profile) and for the start after it (the same profile: what the page keeps between starts is
// kept). At 844 x 390, ratio 3, touch, with the CPU slowed down 4 times as Lighthouse's mobile
// run does.
//
//   scripts/web.sh build && (cd tests/web && npm ci)
//   node bench/web_startup.js [--build DIR] [--slowdown 4] [--runs 1] [--top 6]
//
// DIR is a web build folder (build/web: the site in DIR/site). Function names in the wasm are
// there only in a build linked with --profiling-funcs, for instance
//   cmake --preset web -B build/webprof -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
//   cmake --build build/webprof && node bench/web_startup.js --build build/webprof
// (it is the same program; the names cost only bytes). Task lengths are measured as the
// slowed-down browser runs them; Lighthouse's total blocking time is the sum over the tasks
// between the first paint and interactivity of what each lasts past 50 ms.
'use strict';
const path = require('path');
const os = require('os');
const h = require('../tests/web/harness.js');
const {startServer} = require('../scripts/serve_web.js');

function arg(name, dflt) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : dflt;
}

const BUILD = path.resolve(arg('--build', path.join(__dirname, '..', 'build', 'web')));
const SLOWDOWN = Number(arg('--slowdown', '4'));
const RUNS = Number(arg('--runs', '1'));
const TOP = Number(arg('--top', '6'));

// Self time (µs) by function of the samples of `profile` in [from, to) (trace clock, µs).
function selfTimes(profile, from, to) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const out = new Map();
  let t = profile.startTime;
  for (let i = 0; i < profile.samples.length; ++i) {
    t += profile.timeDeltas[i] || 0;
    const next = t + (profile.timeDeltas[i + 1] || 0);
    if (t < from || t >= to) continue;
    const f = byId.get(profile.samples[i]).callFrame;
    if (f.functionName === '(idle)') continue;
    const file = (f.url || '').split('/').pop();
    const k = (f.functionName || '(anonymous)') + (file ? ' ' + file : '');
    out.set(k, (out.get(k) || 0) + Math.max(0, Math.min(next, to) - t));
  }
  return [...out].sort((a, b) => b[1] - a[1]);
}

// One start of the page in `p` (a navigation or a reload): the long tasks and the page's figures.
async function start(p, url, reload) {
  const events = [];
  const collect = (d) => events.push(...d.value);
  p.cdp.on('Tracing.dataCollected', collect);
  const done = new Promise((r) => p.cdp.once('Tracing.tracingComplete', r));
  await p.cdp.send('Profiler.enable');
  await p.cdp.send('Profiler.setSamplingInterval', {interval: 200});
  await p.cdp.send('Tracing.start', {categories: 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,loading,blink.user_timing',
                                     transferMode: 'ReportEvents'});
  await p.cdp.send('Profiler.start');
  if (reload) await p.page.reload();
  else await p.page.goto(url);
  await h.waitFor(p.page, (s) => s.built && s.picturesReady && s.framesRun > 20, 'every picture drawn', 120000);
  // A build that keeps its sheets writes them once every picture is drawn: that is part of the
  // start too.
  for (let i = 0; i < 200; ++i) {
    const kept = await p.page.evaluate(() => typeof QS.sheetsWritten !== 'number' || QS.sheetsWritten > 0 ||
                                             QS.sheetsFound || !QS.sheetsCanKeep());
    if (kept) break;
    await p.page.waitForTimeout(100);
  }
  await p.page.waitForTimeout(500);
  const {profile} = await p.cdp.send('Profiler.stop');
  await p.cdp.send('Tracing.end');
  await done;
  p.cdp.off('Tracing.dataCollected', collect);
  const page = await p.page.evaluate(() => ({first: QS.firstFrameMs, start: QS.startMs, assets: QS.assetsMs,
                                             ready: QS.picturesReadyMs, kept: QS.sheetsFound ?? QS.keptFound,
                                             decodes: QS.svgDecodes,
                                             drawn: JSON.parse(Module.UTF8ToString(Module._qs_web_state())).picturesDrawn}));
  const mains = new Set();
  for (const e of events)
    if (e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain') mains.add(e.pid + ':' + e.tid);
  const nav = events.find((e) => e.name === 'navigationStart' && mains.has(e.pid + ':' + e.tid));
  const t0 = nav ? nav.ts : Math.min(...events.filter((e) => e.ts > 0).map((e) => e.ts));
  const tasks = events.filter((e) => e.name === 'RunTask' && e.dur > 50000 && mains.has(e.pid + ':' + e.tid) &&
                                     e.ts >= t0)
    .sort((a, b) => a.ts - b.ts);
  return {
    page,
    tasks: tasks.map((t) => ({at: (t.ts - t0) / 1000, ms: t.dur / 1000,
                              what: selfTimes(profile, t.ts, t.ts + t.dur).slice(0, TOP)})),
  };
}

(async () => {
  const server = await startServer(BUILD, 0, '127.0.0.1');
  const url = `http://127.0.0.1:${server.address().port}/site/?seed=3`;
  const browser = await h.launch();
  console.log(`web start-up of ${BUILD}: 844 x 390 at ratio 3, CPU slowed down ${SLOWDOWN}x; ` +
              `load ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}, ${os.cpus().length} cores`);
  for (let r = 0; r < RUNS; ++r) {
    const p = await h.phone(browser, {viewport: {width: 844, height: 390}, dpr: 3});
    await p.cdp.send('Emulation.setCPUThrottlingRate', {rate: SLOWDOWN});
    for (const [name, reload] of [['first start', false], ['second start', true]]) {
      const s = await start(p, url, reload);
      const g = s.page;
      const blocking = s.tasks.reduce((sum, t) => sum + t.ms - 50, 0);
      console.log(`\n${name} (run ${r + 1}): first frame ${g.first.toFixed(0)} ms, game start ` +
                  `${g.start.toFixed(0)} ms, every picture drawn ${Number(g.ready).toFixed(0)} ms; ` +
                  `${typeof g.kept === 'boolean' ? (g.kept ? 'the kept sheets taken' : 'no kept sheets') : g.kept + ' kept pictures taken'}, ` +
                  `${g.decodes} pictures decoded${g.drawn !== undefined ? ', ' + g.drawn + ' drawn' : ''}; ${s.tasks.length} tasks over 50 ms, ` +
                  `${blocking.toFixed(0)} ms past 50 in all`);
      for (const t of s.tasks) {
        console.log(`  ${t.ms.toFixed(0).padStart(5)} ms task at ${t.at.toFixed(0)} ms`);
        for (const [k, us] of t.what) console.log(`        ${(us / 1000).toFixed(1).padStart(6)} ms  ${k}`);
      }
    }
    await p.context.close();
  }
  await browser.close();
  server.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
