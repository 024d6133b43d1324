// The pixel ratio follows the frame times: with the page's CPU slowed down through the DevTools
// protocol the frames of a game come late and the canvas is drawn at a lower ratio (never below
// 1.5, in the same place on the page, still the picture its tree says); once the slow-down is
// lifted the frames keep time again and the ratio goes back up. The frame rate the ratio keeps
// is set to what this machine draws, so that a busy machine's frames as they are count as on time.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

const env = h.shareBrowser(test);

// Waits for `fn` while keeping a game going: a game that ended is started again from the menu,
// so that every frame is drawn (a still menu draws none, and tells nothing of the frame times).
async function playingUntil(page, cdp, fn, what, timeout) {
  const start = Date.now();
  for (;;) {
    const s = await h.state(page);
    if (fn(s)) return s;
    if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(s)}`);
    if (s.menuShown && !s.playing && !s.deadWait) {
      const at = await h.unitsToCss(page, s, 0, 126 + 30); // PLAY OFFLINE
      await h.tap(cdp, at.x, at.y);
    }
    await page.waitForTimeout(200);
  }
}

// Drawn frames a second in a game over `ms`.
async function drawnRate(page, cdp, ms) {
  const a = await playingUntil(page, cdp, (t) => t.playing && t.singlePlayer && t.alive, 'a game', 60000);
  const t0 = Date.now();
  await page.waitForTimeout(ms);
  const b = await h.state(page);
  return (b.framesDrawn - a.framesDrawn) * 1000 / (Date.now() - t0);
}

test('late frames lower the pixel ratio, and frames on time raise it again', async () => {
  const {page, context, cdp} = await h.open(env.browser, {viewport: {width: 560, height: 260}, dpr: 3,
                                                            adaptiveRatio: true});
  const s0 = await h.state(page);
  assert.equal(s0.deviceRatio, 3);
  const cssBefore = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {left: r.left, top: r.top, width: r.width, height: r.height};
  });
  // A busy machine may not hold 60 frames a second at any ratio: the ratio is then asked to keep
  // half the rate this machine draws now, so that its frames as they are count as on time.
  const free = await drawnRate(page, cdp, 2000);
  const keep = Math.max(4, Math.min(60, free / 2));
  await page.evaluate((fps) => Module._qs_web_keep_frame_rate(fps), keep);

  // Slower and slower until the frames come late.
  const rates = [20, 60, 150, 400];
  let low = null, at = 0;
  for (; at < rates.length; ++at) {
    const rate = rates[at];
    await cdp.send('Emulation.setCPUThrottlingRate', {rate});
    low = await playingUntil(page, cdp, (t) => t.ratioLowered > 0 && t.playing && t.alive,
                             `a lower ratio under a ${rate}x slow-down`, 40000).catch(() => null);
    if (low) break;
  }
  assert.ok(low, `the ratio went down under the slow-down (the game drew ${free.toFixed(1)} frames a second ` +
                 `before it, keeping ${keep.toFixed(1)})`);
  assert.ok(low.pixelRatio < 3 && low.pixelRatio >= 1.5, `ratio ${low.pixelRatio}`);
  // Further down while the slow-down lasts (a busy machine's own swings may raise it a step on
  // the way), but never under the floor.
  // A quiet machine keeps time at a lower ratio under a small slow-down: slower still, then.
  let least = low.pixelRatio, lowest = null;
  for (; !lowest && at < rates.length; ++at) {
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: rates[at]});
    lowest = await playingUntil(page, cdp, (t) => {
      least = Math.min(least, t.pixelRatio);
      return t.pixelRatio === 1.5;
    }, 'the floor under the slow-down', 40000).catch(() => null);
  }
  assert.ok(lowest, `the floor under a ${rates[rates.length - 1]}x slow-down`);
  assert.equal(lowest.pixelRatio, 1.5);
  await page.waitForTimeout(2000);
  least = Math.min(least, (await h.state(page)).pixelRatio);
  assert.equal(least, 1.5, 'never under the floor');
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});

  // Drawn into a smaller buffer, shown in the same place, and still the picture of its tree.
  const drawn = await h.state(page);
  const buffer = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {w: Module.canvas.width, h: Module.canvas.height, left: r.left, top: r.top, width: r.width,
            height: r.height};
  });
  assert.equal(buffer.w, Math.round(drawn.stageWidth * drawn.drawScale));
  assert.equal(buffer.h, Math.round(drawn.stageHeight * drawn.drawScale));
  assert.deepEqual({left: buffer.left, top: buffer.top, width: buffer.width, height: buffer.height}, cssBefore);
  const same = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._qs_web_same_picture(0))));
  assert.ok(same && same.same, `the frame at ratio ${drawn.pixelRatio} is its tree's picture: ${JSON.stringify(same)}`);

  // Room again: the ratio comes back up.
  const up = await playingUntil(page, cdp, (t) => t.ratioRaised > 0 && t.pixelRatio > 1.5,
                                'a higher ratio once the slow-down is lifted', 120000);
  assert.ok(up.pixelRatio <= 3);
  assert.deepEqual(page.errors, []);
  await context.close();
});
