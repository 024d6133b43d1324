// One scripted game in headless Chromium: at each stage the WebGL frame is read back and
// compared, in the page, with the plain reference drawing of the same display tree
// (qs_web_same_picture). A frame that differs is written with its reference and a difference
// image to the test shots folder.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const h = require('./harness.js');

const env = h.shareBrowser(test);

async function samePicture(page, moment) {
  const r = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._qs_web_same_picture(0))));
  assert.ok(r, `the picture at "${moment}" can be read`);
  if (process.env.QS_PICTURE_VERBOSE) console.log(moment, JSON.stringify(r));
  if (!r.same) {
    await page.evaluate(() => Module._qs_web_same_picture(1));
    for (const name of ['got', 'reference', 'diff']) {
      const bytes = await page.evaluate((n) => Array.from(FS.readFile(`/pictures/${n}.png`)), name);
      fs.writeFileSync(h.shotPath(`${moment.replace(/ /g, '_')}.${name}.png`), Buffer.from(bytes));
    }
  }
  assert.ok(r.same, `the WebGL frame at "${moment}" is not the reference drawing of its tree: ` +
                    `${JSON.stringify(r)}; pictures in ${h.shotPath('')}`);
  return r;
}

test('a scripted game is drawn by WebGL as its tree says', async () => {
  const {page, context, cdp} = await h.open(env.browser, {viewport: {width: 844, height: 390}, dpr: 1});
  await samePicture(page, 'menu');

  const s = await h.state(page);
  const k = s.unitsPerPixel;
  const at = await h.stageToCss(page, (Math.ceil(Math.ceil(s.stageWidth * k) / 2)) / k,
                                (Math.ceil(Math.ceil(s.stageHeight * k) / 2) + 156) / k);
  await h.tap(cdp, at.x, at.y); // PLAY OFFLINE
  await h.waitFor(page, (t) => t.playing && t.alive, 'a game after the play tap');
  await h.frames(page, 3);
  await samePicture(page, 'menu fading out');
  await h.waitFor(page, (t) => !t.nameInOverlay && t.framesRun > 60, 'the menu gone');
  await samePicture(page, 'game started');

  // A finger drags the arrow; a second holds the boost button.
  const g = await h.state(page);
  const from = {x: 300, y: 150};
  await h.touch(cdp, 'touchStart', [{...from, id: 1}]);
  for (let i = 1; i <= 6; ++i) await h.touch(cdp, 'touchMove', [{x: from.x, y: from.y + 20 * i, id: 1}]);
  await h.frames(page, 4);
  await samePicture(page, 'steering');
  assert.equal(await page.evaluate(() => Module._qs_web_test_feed(6)), 1);
  const b = await h.stageToCss(page, g.boostX, g.boostY);
  await h.touch(cdp, 'touchStart', [{x: from.x, y: from.y + 120, id: 1}, {x: b.x, y: b.y, id: 2}]);
  await h.waitFor(page, (t) => t.boosting, 'the boost button held');
  await h.frames(page, 10);
  await samePicture(page, 'steering and boosting');

  // The death with the finger still down, the wait and the menu coming back.
  assert.equal(await page.evaluate(() => Module._qs_web_test_kill()), 1);
  await h.frames(page, 3);
  await samePicture(page, 'after the death');
  await h.touch(cdp, 'touchEnd', []);
  await h.waitFor(page, (t) => t.menuShown && t.deadWait === false && !t.playing, 'the menu back', 20000);
  await h.frames(page, 3);
  await samePicture(page, 'end screen');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// At a phone's pixel ratio of 3 the menu's pictures and the arena floor are magnified (no draw
// of the menu reads mip-maps), and under the menu's opaque backdrop nothing else is drawn.
test('at pixel ratio 3 the menu and a game are drawn as their trees say, covering what is seen', async () => {
  const {page, context, cdp} = await h.open(env.browser, {viewport: {width: 844, height: 390}, dpr: 3});
  await page.evaluate(() => Module._qs_web_measure_cover(1));
  await h.waitFor(page, (t) => t.menuShown, 'the menu shown');
  await h.frames(page, 2);
  await samePicture(page, 'menu at ratio 3');
  const menu = await h.state(page);
  assert.equal(menu.fullScreenQuads, 1, 'the backdrop, once');
  assert.ok(menu.screensCovered < 1.4, `the menu covers ${menu.screensCovered} screens`);
  assert.equal(menu.screensMipmapped, 0, 'every menu picture is magnified');
  assert.equal(menu.drawCalls, 1);

  const k = menu.unitsPerPixel;
  const at = await h.stageToCss(page, (Math.ceil(Math.ceil(menu.stageWidth * k) / 2)) / k,
                                (Math.ceil(Math.ceil(menu.stageHeight * k) / 2) + 156) / k);
  await h.tap(cdp, at.x, at.y); // PLAY OFFLINE
  await h.waitFor(page, (t) => t.playing && t.alive && !t.nameInOverlay && !t.menuShown, 'a game');
  await h.frames(page, 30);
  await samePicture(page, 'game at ratio 3');
  const play = await h.state(page);
  assert.ok(play.screensCovered >= 1 && play.screensCovered < 2, `a game covers ${play.screensCovered} screens`);
  assert.ok(play.screensMipmapped < 0.6, `${play.screensMipmapped} screens read mip-maps: the floor does not`);
  assert.ok(menu.drawCalls <= play.drawCalls && menu.quadsDrawn <= play.quadsDrawn);
  assert.deepEqual(page.errors, []);
  await context.close();
});
