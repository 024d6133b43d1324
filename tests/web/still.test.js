// A still screen costs the page no GL work: the game runs in every animation frame, but one that
// would show the picture already on the canvas draws nothing. Every WebGL draw and clear of the
// page is counted by wrapping the context's own functions before the game starts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

const env = h.shareBrowser(test);

function countGl() {
  window.qsGl = {draws: 0, clears: 0};
  const proto = WebGLRenderingContext.prototype;
  for (const [name, counter] of [['drawElements', 'draws'], ['drawArrays', 'draws'], ['clear', 'clears']]) {
    const real = proto[name];
    proto[name] = function () {
      window.qsGl[counter] += 1;
      return real.apply(this, arguments);
    };
  }
}

const gl = (page) => page.evaluate(() => ({...window.qsGl}));

test('the idle menu draws nothing while the frames run on, and a game draws every frame', async () => {
  const {page, cdp, context} = await h.open(env.browser, {init: countGl});
  await h.waitFor(page, (t) => t.menuShown && !t.playing, 'the menu');
  const first = await gl(page);
  assert.ok(first.draws > 0 && first.clears > 0, `the menu was drawn (${JSON.stringify(first)})`);
  await page.waitForTimeout(1000); // the start settles

  const s0 = await h.state(page), gl0 = await gl(page);
  await page.waitForTimeout(2000);
  const s1 = await h.state(page), gl1 = await gl(page);
  assert.ok(s1.framesRun - s0.framesRun > 30, `the frames run on (${s1.framesRun - s0.framesRun})`);
  assert.equal(s1.framesDrawn, s0.framesDrawn, 'no frame drawn on a still menu');
  assert.deepEqual(gl1, gl0, 'no GL draw or clear at all');

  // The play button: the menu fades out and the game moves, every frame drawn.
  const at = await h.unitsToCss(page, s1, 0, 126 + 30);
  await h.tap(cdp, at.x, at.y);
  await h.waitFor(page, (t) => t.playing && t.singlePlayer && t.alive, 'a game after the play tap');
  const g0 = await h.state(page), glg0 = await gl(page);
  await h.frames(page, 30);
  const g1 = await h.state(page), glg1 = await gl(page);
  assert.equal(g1.framesDrawn - g0.framesDrawn, g1.framesRun - g0.framesRun, 'a game draws every frame');
  assert.ok(glg1.clears - glg0.clears >= 30, `a clear a frame (${glg1.clears - glg0.clears})`);
  assert.deepEqual(page.errors, []);
  await context.close();
});
