// The web build in headless Chromium on a pretend phone (landscape, touch, device pixel ratio 2):
// what a player sees and does, from the menu through a game to its end, and what the page must
// survive (a reload, refused storage, a lost WebGL context, portrait, hiding the page).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

const env = h.shareBrowser(test);

// Taps the play (offline) button and waits for the game.
async function startGame(page, cdp) {
  const s = await h.state(page);
  const at = await h.unitsToCss(page, s, 0, 126 + 30);
  await h.tap(cdp, at.x, at.y);
  const t = await h.waitFor(page, (t) => t.playing && t.singlePlayer && t.alive, 'a game after the play tap');
  assert.ok(await page.evaluate(() => !!document.fullscreenElement), 'the tap asked for full screen');
  return t;
}

function angleGap(a, b) {
  const d = Math.abs(((a - b) % (2 * Math.PI) + 3 * Math.PI) % (2 * Math.PI) - Math.PI);
  return d;
}

test('the Canvas2D canvas and the localStorage stores behave as the desktop ones do', async () => {
  const p = await h.phone(env.browser);
  await p.page.goto(h.rootUrl + 'check/');
  await p.page.waitForFunction(() => window.qsCheck, null, {timeout: 30000});
  const r = await p.page.evaluate(() => window.qsCheck);
  assert.ok(r.checks > 40, `${r.checks} checks ran`);
  assert.deepEqual(r.failures, []);
  assert.deepEqual(p.page.errors, []);
  await p.context.close();
});

test('the menu appears at the device pixel ratio, with the name field over it', async () => {
  const {page, context} = await h.open(env.browser);
  const s = await h.state(page);
  assert.equal(s.stageWidth, 1600, 'canvas pixels: 800 CSS pixels at ratio 2');
  assert.equal(s.stageHeight, 800);
  assert.ok(s.menuShown && !s.playing, 'the menu is up');
  // The title and buttons are drawn: the upper middle of the picture is far from black.
  const logo = await h.probe(page, 400, 100, 800, 200);
  assert.ok(logo.lit > logo.pixels * 0.2, `the title is drawn (${JSON.stringify(logo)})`);
  // The name field is a real input where the layout puts it, with the placeholder text.
  const field = await page.evaluate(() => {
    const el = document.getElementById('qs-name'), r = el.getBoundingClientRect();
    return {shown: getComputedStyle(el).display !== 'none', value: el.value, cx: r.left + r.width / 2,
            cy: r.top + r.height / 2, w: r.width, font: getComputedStyle(el).fontFamily};
  });
  assert.ok(field.shown);
  assert.equal(field.value, 'Enter Your Name');
  const want = await h.stageToCss(page, s.nameX, s.nameY);
  assert.ok(Math.abs(field.cx - want.x) < 1 && Math.abs(field.cy - want.y) < 1, JSON.stringify({field, want}));
  assert.ok(Math.abs(field.w - 250 * (400 / 480)) < 1, `250 units wide (${field.w})`);
  assert.match(field.font, /qs-LiberationSans-Regular/, 'the bundled font, loaded with FontFace');
  // The page neither scrolls nor zooms under touches.
  const css = await page.evaluate(() => [getComputedStyle(document.body).touchAction,
                                         getComputedStyle(Module.canvas).touchAction,
                                         getComputedStyle(document.body).userSelect]);
  assert.deepEqual(css, ['none', 'none', 'none']);
  const first = await page.evaluate(() => QS.firstFrameMs);
  assert.ok(first > 0, 'the first frame was timed');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a tap on play starts a game; a touch drag steers; a tap on boost boosts', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  await startGame(page, cdp);
  await h.waitFor(page, (t) => t.framesRun > 40 && !t.nameInOverlay, 'the game under way, the menu gone');

  // Arrow scheme: a finger drags the arrow; the snake turns towards where it points.
  const s0 = await h.state(page);
  assert.equal(s0.controlMode, 2);
  const heading = s0.ang;
  const want = heading + Math.PI * 0.75; // well away from where it goes now
  const from = {x: 300, y: 200};
  const to = {x: from.x + 160 * Math.cos(want), y: from.y + 160 * Math.sin(want)};
  await h.touch(cdp, 'touchStart', [{...from, id: 1}]);
  for (let i = 1; i <= 8; ++i) {
    const f = i / 8;
    await h.touch(cdp, 'touchMove', [{x: from.x + (to.x - from.x) * f, y: from.y + (to.y - from.y) * f, id: 1}]);
  }
  const steered = await h.waitFor(page, (t) => angleGap(t.wang, Math.atan2(t.ym, t.xm)) < 0.05 &&
                                                  angleGap(t.ang, want) < 0.6, 'the snake turning to the drag');
  assert.ok(angleGap(steered.ang, want) < angleGap(heading, want) - 1, 'the heading moved towards the drag');
  assert.equal(steered.steeringFingers, 1);

  // A second finger on the boost button, bottom right, while the first still steers: held, the
  // snake speeds up (every frame is watched); let go, it stops boosting and the first finger
  // still steers. A fresh snake pays for a boost with growth it does not have yet, so it gets
  // some first, as from eaten pellets.
  assert.equal(await page.evaluate(() => Module._qs_web_test_feed(3)), 1);
  const slow = (await h.state(page)).speed;
  await page.evaluate(() => {
    window.qsTop = 0;
    const watch = () => {
      const t = JSON.parse(Module.UTF8ToString(Module._qs_web_state()));
      if (t.accelerating) window.qsTop = Math.max(window.qsTop, t.speed);
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
  const b = await h.stageToCss(page, s0.boostX, s0.boostY);
  await h.touch(cdp, 'touchStart', [{...to, id: 1}, {x: b.x, y: b.y, id: 2}]);
  const both = await h.waitFor(page, (t) => t.boosting, 'the boost button held');
  assert.equal(both.steeringFingers, 1, 'the boost finger is no steering finger');
  await h.frames(page, 15);
  const top = await page.evaluate(() => window.qsTop);
  assert.ok(top > slow + 1, `the snake sped up from ${slow} (top ${top})`);
  await page.screenshot({path: h.shotPath('game.png')});
  await h.touch(cdp, 'touchEnd', [{x: b.x, y: b.y, id: 2}]); // the boost finger lifts
  const one = await h.waitFor(page, (t) => !t.boosting, 'the boost let go');
  assert.equal(one.steeringFingers, 1, 'the steering finger is still down');
  await h.touch(cdp, 'touchEnd', []);
  await h.waitFor(page, (t) => t.steeringFingers === 0, 'the steering finger lifted');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a scripted death shows the score, and the best score survives a reload', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  await startGame(page, cdp);
  await h.waitFor(page, (t) => t.framesRun > 30, 'the game under way');
  const before = await h.probe(page, 500, 180, 600, 60);
  assert.equal(await page.evaluate(() => Module._qs_web_test_kill()), 1);
  const dead = await h.waitFor(page, (t) => /^Your Score: \d+!$/.test(t.finalScoreLine), 'the score line');
  const score = Number(/\d+/.exec(dead.finalScoreLine)[0]);
  assert.ok(score > 0);
  assert.equal(dead.bestScoreLine, '', 'the first game is the best so far');
  const back = await h.waitFor(page, (t) => t.menuShown && !t.deadWait && !t.playing, 'the menu back');
  assert.ok(back.nameInOverlay);
  // The score line is drawn in white over the menu where the title used to be alone.
  const after = await h.probe(page, 500, 180, 600, 60);
  assert.notDeepEqual(after.mean, before.mean);
  await page.screenshot({path: h.shotPath('game_over.png')});
  // The best score is on the device: in localStorage, and read again after a reload.
  await h.waitFor(page, () => true, 'a frame');
  const stored = await page.evaluate(() => localStorage.getItem('QuorlSnake.store.QuorlSnake'));
  assert.match(stored || '', new RegExp(`best_score\\t${score}\\n`));
  await page.reload();
  await h.waitFor(page, (t) => t.started && t.built && t.framesRun > 10, 'the menu after the reload');
  await startGame(page, cdp);
  await h.waitFor(page, (t) => t.framesRun > 30, 'the second game under way');
  await page.evaluate(() => Module._qs_web_test_kill());
  const again = await h.waitFor(page, (t) => t.bestScoreLine !== '', 'the best-score line');
  assert.equal(again.bestScoreLine, `Your All Time Best Score: ${score}`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a lost WebGL context is accepted and restored, and the game goes on drawing', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  await startGame(page, cdp);
  // Compared once the menu has faded out, so both pictures show the game alone.
  await h.waitFor(page, (t) => t.framesRun > 30 && !t.nameInOverlay, 'the game under way, the menu gone');
  const whole = await h.probe(page, 0, 0, 1600, 800);
  assert.ok(whole.lit > whole.pixels * 0.01, JSON.stringify(whole));
  await page.evaluate(() => { window.qsLose = Module.canvas.getContext('webgl').getExtension('WEBGL_lose_context');
                              window.qsLose.loseContext(); });
  const lost = await h.waitFor(page, (t) => t.contextLost, 'the loss');
  assert.equal(lost.contextLosses, 1);
  assert.equal(await h.probe(page, 0, 0, 10, 10), null, 'nothing to read while the context is gone');
  await page.evaluate(() => window.qsLose.restoreContext());
  const back = await h.waitFor(page, (t) => !t.contextLost && t.contextRestores === 1, 'the restore');
  await h.waitFor(page, (t) => t.framesRun > back.framesRun + 10, 'frames after the restore');
  const s = await h.state(page);
  assert.ok(s.liveTextures >= 1 && s.alive, JSON.stringify(s));
  const again = await h.probe(page, 0, 0, 1600, 800);
  assert.ok(again.lit > again.pixels * 0.01, `the picture is back: ${JSON.stringify(again)}`);
  for (let i = 0; i < 3; ++i)
    assert.ok(Math.abs(again.mean[i] - whole.mean[i]) < 25, `like before: ${JSON.stringify({whole, again})}`);
  await page.screenshot({path: h.shotPath('after_context_loss.png')});
  assert.deepEqual(page.errors.filter((e) => !/CONTEXT_LOST/i.test(e)), []);
  await context.close();
});

test('a browser that refuses storage leaves the game on its defaults', async () => {
  const refuse = () => {
    Object.defineProperty(window, 'localStorage', {get() { throw new DOMException('refused', 'SecurityError'); }});
  };
  const {page, context, cdp} = await h.open(env.browser, {init: refuse});
  await startGame(page, cdp);
  await page.evaluate(() => Module._qs_web_test_kill());
  const s = await h.waitFor(page, (t) => /^Your Score: \d+!$/.test(t.finalScoreLine), 'the score line');
  assert.equal(s.bestScoreLine, '');
  await h.waitFor(page, (t) => t.menuShown && !t.deadWait, 'the menu back');
  // A write the browser refuses is never reported as saved (so the game keeps the value and
  // tries again), whether storage is refused whole or only its writes (a full quota).
  assert.equal(await page.evaluate(() => QS.storeSet('QuorlSnake.store.check', 'x')), false);
  assert.equal(await page.evaluate(() => {
    const full = {getItem: () => null, setItem() { throw new DOMException('full', 'QuotaExceededError'); }};
    Object.defineProperty(window, 'localStorage', {get: () => full});
    return QS.storeSet('QuorlSnake.store.check', 'x');
  }), false);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a browser without WebGL is told why the game cannot start', async () => {
  const noWebGL = () => {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(kind) ? null : get.call(this, kind, ...rest);
    };
  };
  const {page, context} = await h.open(env.browser, {init: noWebGL, noWait: true});
  await page.waitForFunction(() => /cannot start/.test(document.getElementById('qs-loading').textContent), null,
                             {timeout: 20000});
  assert.match(await page.textContent('#qs-loading'), /WebGL/);
  assert.ok(await page.isVisible('#qs-loading'));
  await context.close();
});

test('the name field takes focus, filters what is typed and is cut to 24 characters', async () => {
  const {page, context} = await h.open(env.browser);
  await page.tap('#qs-name');
  await h.waitFor(page, (t) => t.nameFocused && t.nameText === '', 'the focus clearing the placeholder');
  await page.keyboard.type('Abc é~ 0123456789012345678901234');
  await h.frames(page, 3); // every keystroke has reached the game, and the cut the field
  const s = await h.state(page);
  assert.equal(s.nameText, 'Abc ~ 012345678901234567'); // no é, and 24 characters
  assert.equal(await page.inputValue('#qs-name'), s.nameText, 'the input shows what the game has');
  await page.touchscreen.tap(100, 100); // a tap elsewhere ends the focus
  await h.waitFor(page, (t) => !t.nameFocused, 'the blur');
  assert.equal(await page.evaluate(() => document.activeElement.id), '', 'the input let go');
  await page.fill('#qs-name', '');
  await page.evaluate(() => { const el = document.getElementById('qs-name'); el.focus(); el.blur(); });
  const back = await h.waitFor(page, (t) => t.nameText === 'Enter Your Name', 'the placeholder back');
  assert.ok(!back.nameFocused);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the name field moves up when the on-screen keyboard would cover it', async () => {
  // The keyboard shrinks the visual viewport; headless Chromium has none, so a stand-in is set.
  const viewport = () => {
    window.qsVV = {offsetTop: 0, offsetLeft: 0, width: 800, height: 400, scale: 1,
                   addEventListener() {}, removeEventListener() {}};
    Object.defineProperty(window, 'visualViewport', {get: () => window.qsVV});
  };
  const {page, context} = await h.open(env.browser, {init: viewport});
  const rect = () => page.evaluate(() => {
    const r = document.getElementById('qs-name').getBoundingClientRect();
    return {top: r.top, bottom: r.bottom};
  });
  const placed = await rect();
  await page.tap('#qs-name');
  await h.waitFor(page, (t) => t.nameFocused, 'the focus');
  await page.evaluate(() => { window.qsVV.height = 150; }); // the keyboard is up
  await h.frames(page, 3);
  const lifted = await rect();
  assert.ok(placed.bottom > 150, 'the keyboard would cover the field where it is');
  assert.ok(lifted.bottom <= 150, `above the keyboard: ${JSON.stringify({placed, lifted})}`);
  await page.evaluate(() => document.getElementById('qs-name').blur());
  await h.waitFor(page, (t) => !t.nameFocused, 'the blur');
  await h.frames(page, 3);
  assert.deepEqual(await rect(), placed, 'back in its place');
  await context.close();
});

test('the network dialog is an overlay and the frames go on under it', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  await context.setOffline(true);
  const s = await h.state(page);
  const at = await h.unitsToCss(page, s, 0, 15 + 30); // play online
  await h.tap(cdp, at.x, at.y);
  await page.waitForSelector('.qs-dialog', {timeout: 10000});
  assert.match(await page.textContent('.qs-dialog-title'), /Network Problem !/);
  const before = (await h.state(page)).framesRun;
  await h.waitFor(page, (t) => t.framesRun > before + 10, 'frames while the dialog is up');
  assert.ok(!(await h.state(page)).playing, 'no game starts offline');
  await page.click('.qs-dialog button');
  await page.waitForSelector('.qs-dialog', {state: 'detached', timeout: 5000});
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('in portrait the page asks to turn the device and starts once it is landscape', async () => {
  const {page, context} = await h.open(env.browser, {viewport: {width: 400, height: 800}, noWait: true});
  await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun, null, {timeout: 20000});
  await page.waitForTimeout(500);
  assert.ok(await page.isVisible('#qs-rotate'));
  assert.equal(await page.evaluate(() => QS.started), false, 'no game laid out for portrait');
  await page.setViewportSize({width: 800, height: 400});
  const s = await h.waitFor(page, (t) => t.started && t.built && t.framesRun > 2, 'the start in landscape');
  assert.equal(s.stageWidth, 1600);
  assert.ok(!(await page.isVisible('#qs-rotate')));
  // Turned back to portrait, the game pauses behind the overlay and the canvas keeps its size.
  await page.setViewportSize({width: 400, height: 800});
  await h.waitFor(page, (t) => !t.active, 'the pause in portrait');
  assert.ok(await page.isVisible('#qs-rotate'));
  await page.setViewportSize({width: 800, height: 400});
  const back = await h.waitFor(page, (t) => t.active, 'the game back in landscape');
  assert.equal(back.stageWidth, 1600);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('in a desktop browser the mouse is a finger and the space bar holds the boost', async () => {
  const {page, context} = await h.open(env.browser, {isMobile: false, hasTouch: false, dpr: 1});
  const s = await h.state(page);
  assert.equal(s.stageWidth, 800);
  const at = await h.unitsToCss(page, s, 0, 126 + 30);
  await page.mouse.click(at.x, at.y);
  await h.waitFor(page, (t) => t.playing && t.alive && !t.nameInOverlay, 'a game after the click, the menu gone');
  await page.evaluate(() => Module._qs_web_test_feed(3));
  await page.keyboard.down(' ');
  await h.waitFor(page, (t) => t.boosting, 'the boost on the space bar');
  await page.keyboard.up(' ');
  await h.waitFor(page, (t) => !t.boosting, 'the space bar let go');
  // A drag with the button held steers like a finger.
  const before = (await h.state(page)).wang;
  await page.mouse.move(300, 250);
  await page.mouse.down();
  await page.mouse.move(300 + 150 * Math.cos(before + 2), 250 + 150 * Math.sin(before + 2), {steps: 8});
  const steered = await h.waitFor(page, (t) => angleGap(t.wang, before) > 0.5, 'the mouse steering');
  assert.equal(steered.steeringFingers, 1);
  await page.mouse.up();
  await h.waitFor(page, (t) => t.steeringFingers === 0, 'the button let go');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a page resized after the start letterboxes the canvas, and touches still land', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  // Wider, as when the browser's bars go away; the bars beside the canvas are wider than half the
  // play button, so a touch measured from the page's corner would miss it.
  await page.setViewportSize({width: 1400, height: 400});
  await page.waitForFunction(() => Module.canvas.getBoundingClientRect().left > 299, null, {timeout: 10000});
  const box = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {left: r.left, width: r.width, height: r.height, w: Module.canvas.width};
  });
  assert.deepEqual(box, {left: 300, width: 800, height: 400, w: 1600}, 'the layout stays, centred');
  // Taller (a 4:3 page): bars of one height above and below.
  await page.setViewportSize({width: 1024, height: 768});
  await page.waitForFunction(() => Module.canvas.getBoundingClientRect().width > 1000, null, {timeout: 10000});
  const gaps = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {top: r.top, bottom: window.innerHeight - r.bottom};
  });
  assert.ok(gaps.top > 100 && Math.abs(gaps.top - gaps.bottom) < 1, `the bars above and below: ${JSON.stringify(gaps)}`);
  await page.setViewportSize({width: 1400, height: 400});
  await page.waitForFunction(() => Module.canvas.getBoundingClientRect().left > 299, null, {timeout: 10000});
  await startGame(page, cdp); // the play button, found through the canvas's new place
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a hidden page stops the frames and a shown one starts them again', async () => {
  const {page, context} = await h.open(env.browser);
  const setHidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', {configurable: true, get: () => hidden});
    Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => hidden ? 'hidden' : 'visible'});
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  const paused = await h.waitFor(page, (t) => !t.active, 'the pause');
  await page.waitForTimeout(300);
  assert.equal((await h.state(page)).framesRun, paused.framesRun, 'no frames while hidden');
  await setHidden(false);
  await h.waitFor(page, (t) => t.active && t.framesRun > paused.framesRun + 5, 'frames again');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The name field's centre, in CSS pixels, and whether it is on the page to be seen.
async function nameField(page) {
  return page.evaluate(() => {
    const el = document.getElementById('qs-name'), r = el.getBoundingClientRect(), st = getComputedStyle(el);
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, shown: st.display !== 'none' && Number(st.opacity) > 0,
            focused: document.activeElement === el};
  });
}

test('once a game has started, the name field fading out over it takes no touch', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  // 150 ms after the tap the field is still well visible over the snake's head, at 400 ms faint.
  for (const [delay, lift] of [[150, 'touchEnd'], [400, 'touchCancel']]) {
    const s = await h.state(page);
    const play = await h.unitsToCss(page, s, 0, 126 + 30);
    const t0 = Date.now();
    await h.tap(cdp, play.x, play.y);
    await h.waitFor(page, (t) => t.playing && t.alive, 'a game after the play tap');
    await page.waitForTimeout(Math.max(0, delay - (Date.now() - t0)));
    const f = await nameField(page);
    assert.ok(f.shown, `the field is still fading out ${delay} ms after the tap`);
    const before = await h.state(page);
    const want = before.ang + 2;
    await h.touch(cdp, 'touchStart', [{x: f.x, y: f.y, id: 1}]);
    for (let i = 1; i <= 6; ++i)
      await h.touch(cdp, 'touchMove', [{x: f.x + 25 * i * Math.cos(want), y: f.y + 25 * i * Math.sin(want), id: 1}]);
    const steered = await h.waitFor(page, (t) => t.steeringFingers === 1 && angleGap(t.wang, before.wang) > 0.3,
                                    `the drag from the field steering (${delay} ms)`);
    assert.ok(!steered.nameFocused);
    // A touch the browser cancels ends like a lifted one, and logs nothing.
    await h.touch(cdp, lift, []);
    await h.waitFor(page, (t) => t.steeringFingers === 0, `the steering finger gone (${lift})`);
    await h.tap(cdp, f.x, f.y);
    await h.frames(page, 3);
    assert.ok(!(await nameField(page)).focused && !(await h.state(page)).nameFocused,
              'a tap on the field mid-game does not focus it (no keyboard comes up)');
    assert.equal(await page.evaluate(() => Module._qs_web_test_kill()), 1);
    const back = await h.waitFor(page, (t) => t.menuShown && !t.deadWait && !t.playing, 'the menu back');
    assert.ok(back.nameInOverlay);
  }
  // In the menu the field takes taps again.
  const f = await nameField(page);
  await h.tap(cdp, f.x, f.y);
  await h.waitFor(page, (t) => t.nameFocused, 'the field focused in the menu');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('keys typed right after the tap on the field, before the next frame, make the name', async () => {
  // Frames can be held back: their callbacks wait until they are let go.
  const holdable = () => {
    const raf = window.requestAnimationFrame.bind(window);
    window.qsHeld = null;
    window.requestAnimationFrame = (cb) => raf((t) => { if (window.qsHeld) window.qsHeld.push(cb); else cb(t); });
    window.qsRelease = () => { const q = window.qsHeld || []; window.qsHeld = null; q.forEach((cb) => raf(cb)); };
  };
  const {page, context, cdp} = await h.open(env.browser, {init: holdable});
  const f = await nameField(page);
  await page.evaluate(() => { window.qsHeld = []; });
  const held = (await h.state(page)).framesRun;
  await h.tap(cdp, f.x, f.y);
  await page.keyboard.type('Ann');
  assert.equal((await h.state(page)).framesRun, held, 'no frame ran between the tap and the keys');
  await page.evaluate(() => window.qsRelease());
  await h.frames(page, 3);
  const s = await h.state(page);
  assert.equal(s.nameText, 'Ann');
  assert.equal(await page.inputValue('#qs-name'), 'Ann');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a WebGL context that stays lost says so, and PLAY starts no game until it is back', async () => {
  const {page, context, cdp} = await h.open(env.browser);
  const s = await h.state(page);
  const play = await h.unitsToCss(page, s, 0, 126 + 30);
  await page.evaluate(() => { window.qsLose = Module.canvas.getContext('webgl').getExtension('WEBGL_lose_context');
                              window.qsLose.loseContext(); });
  const lost = await h.waitFor(page, (t) => t.contextLost && !t.active, 'the loss, and the game waiting');
  assert.ok(await page.isVisible('#qs-lost'));
  assert.match(await page.textContent('#qs-lost'), /The graphics were lost/);
  assert.ok(!(await nameField(page)).shown, 'no name field floating over a black page');
  await page.screenshot({path: h.shotPath('context_lost.png')});
  await h.tap(cdp, play.x, play.y);
  await page.mouse.click(play.x, play.y);
  await page.waitForTimeout(1000); // and it stays lost
  const still = await h.state(page);
  assert.ok(!still.playing, 'no game nobody sees');
  assert.equal(still.framesRun, lost.framesRun);
  await page.evaluate(() => window.qsLose.restoreContext());
  await h.waitFor(page, (t) => !t.contextLost && t.active && t.framesRun > lost.framesRun + 5, 'the game back');
  assert.ok(!(await page.isVisible('#qs-lost')));
  assert.ok((await nameField(page)).shown);
  await startGame(page, cdp);
  assert.deepEqual(page.errors.filter((e) => !/CONTEXT_LOST/i.test(e)), []);
  await context.close();
});

test('on a screen with a notch and rounded corners the game stays inside the safe area', async () => {
  const insets = {top: 0, right: 44, bottom: 21, left: 47};
  const {page, context, cdp} = await h.open(env.browser, {
    beforeLoad: (p) => p.cdp.send('Emulation.setSafeAreaInsetsOverride', {insets}),
  });
  const box = await page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: Module.canvas.width, h: Module.canvas.height,
            iw: innerWidth, ih: innerHeight};
  });
  // The whole picture, and so the leaderboard at the right, "Score:" at the left and the gear
  // with its glow at the bottom, lies in the safe area; the game is laid out for that area.
  const safe = {left: insets.left, top: insets.top, right: box.iw - insets.right, bottom: box.ih - insets.bottom};
  assert.ok(box.left >= safe.left - 0.01 && box.right <= safe.right + 0.01 && box.top >= safe.top - 0.01 &&
            box.bottom <= safe.bottom + 0.01, JSON.stringify({box, safe}));
  assert.equal(box.w, (safe.right - safe.left) * 2, 'laid out at the safe width');
  assert.equal(box.h, (safe.bottom - safe.top) * 2, 'and height');
  const f = await nameField(page);
  assert.ok(f.x > safe.left && f.x < safe.right);
  await page.screenshot({path: h.shotPath('safe_area_menu.png')});
  await startGame(page, cdp); // the play button is where it is drawn
  await h.waitFor(page, (t) => t.framesRun > 60 && !t.nameInOverlay, 'the game under way');
  await page.screenshot({path: h.shotPath('safe_area_game.png')});
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('on a 4:3 tablet the game is letterboxed and every button takes touches where it is drawn', async () => {
  const {page, context, cdp} = await h.open(env.browser, {viewport: {width: 1024, height: 768}});
  const s = await h.state(page);
  // The game's area: a band as wide as the canvas, 846 units wide at 480 high, between bars.
  const bandH = Math.floor(s.stageWidth * 480 / 846);
  const top = Math.floor((s.stageHeight - bandH) / 2);
  assert.ok(Math.abs(s.unitsPerPixel - 480 / bandH) < 1e-12, `units per pixel ${s.unitsPerPixel}`);
  await page.screenshot({path: h.shotPath('tablet_4x3_menu.png')});
  const bar = await h.probe(page, 0, 0, s.stageWidth, top - 2);
  assert.ok(bar.lit === 0 && bar.mean.every((v) => v < 1), `a black bar above the game: ${JSON.stringify(bar)}`);
  // The menu's dark background, from edge to edge of the band.
  for (const x of [0, s.stageWidth - 8]) {
    const edge = await h.probe(page, x, top + 8, 8, 8);
    assert.ok(edge.mean[2] > 20, `the menu reaches the band's edge at x ${x}: ${JSON.stringify(edge.mean)}`);
  }
  // Points given in units from the game's top-left corner.
  const at = (ux, uy) => h.stageToCss(page, ux / s.unitsPerPixel, top + uy / s.unitsPerPixel);
  const skins = await at(760, 440); // SKINS: 700 units in from the left edge, at the bottom
  await h.tap(cdp, skins.x, skins.y);
  const cx = Math.round(s.stageWidth / 2), pillY = Math.round(top + 362 / s.unitsPerPixel);
  const start = Date.now();
  let pill;
  do {
    await page.waitForTimeout(100);
    pill = await h.probe(page, cx, pillY, 1, 1);
  } while (pill.mean[0] < 235 && Date.now() - start < 10000);
  assert.ok(pill.mean[0] > 235 && pill.mean[2] > 235, `the skin chooser's SELECT pill: ${JSON.stringify(pill.mean)}`);
  await page.screenshot({path: h.shotPath('tablet_4x3_skins.png')});
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a half turn moves the notch to the other side with no resize, and the game moves with it', async () => {
  const vp = {width: 844, height: 390};
  const notchLeft = {top: 0, right: 0, bottom: 21, left: 47};
  const {page, context, cdp} = await h.open(env.browser, {
    viewport: vp, dpr: 3,
    beforeLoad: (p) => p.cdp.send('Emulation.setSafeAreaInsetsOverride', {insets: notchLeft}),
  });
  await startGame(page, cdp);
  const rect = () => page.evaluate(() => {
    const r = Module.canvas.getBoundingClientRect();
    return {left: r.left, right: r.right, iw: innerWidth};
  });
  const before = await rect();
  assert.ok(before.left >= 47 - 0.01, JSON.stringify(before));
  await page.evaluate(() => { window.qsResizes = 0; addEventListener('resize', () => { window.qsResizes++; }); });
  // The phone turned over: the same size, the notch now on the right.
  await cdp.send('Emulation.setSafeAreaInsetsOverride', {insets: {top: 0, right: 47, bottom: 21, left: 0}});
  await cdp.send('Emulation.setDeviceMetricsOverride', {
    width: vp.width, height: vp.height, deviceScaleFactor: 3, mobile: true,
    screenOrientation: {type: 'landscapeSecondary', angle: 180},
  });
  let after = before;
  for (let i = 0; i < 40 && after.right > after.iw - 47 + 0.01; ++i) {
    await page.waitForTimeout(50);
    after = await rect();
  }
  assert.equal(await page.evaluate(() => window.qsResizes), 0, 'the turn came with no resize event');
  assert.ok(after.right <= after.iw - 47 + 0.01, `clear of the notch on the right: ${JSON.stringify(after)}`);
  assert.ok(after.left < before.left, 'and the picture moved left, into the room the notch left');
  await page.screenshot({path: h.shotPath('half_turn.png')});
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the name field\'s placeholder reads at 4.5:1 on its white box, on a phone and on a tablet', async () => {
  const luminance = ([r, g, b]) => {
    const lin = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  for (const viewport of [{width: 844, height: 390}, {width: 1180, height: 820}]) {
    const {page, context} = await h.open(env.browser, {viewport, dpr: viewport.width > 1000 ? 2 : 3});
    const f = await page.evaluate(() => {
      const el = document.getElementById('qs-name');
      return {value: el.value, color: getComputedStyle(el).color};
    });
    assert.equal(f.value, 'Enter Your Name', 'the placeholder stands in the field');
    const rgb = f.color.match(/\d+/g).slice(0, 3).map(Number);
    const contrast = 1.05 / (luminance(rgb) + 0.05);
    assert.ok(contrast >= 4.5, `${viewport.width} x ${viewport.height}: ${f.color} on white is ${contrast.toFixed(2)}:1`);
    // Once typed into, the name is black, as the game draws it.
    await page.focus('#qs-name');
    await page.keyboard.type('Zed');
    await h.waitFor(page, (t) => t.framesDrawn > 0, 'a frame');
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('qs-name')).color), 'rgb(0, 0, 0)');
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});

test('the drawn sheets are kept between starts; a damaged, short, foreign or refused store means drawing again', async () => {
  const sheets = async (page) => {
    await h.waitFor(page, (t) => t.built && t.framesRun > 10, 'the menu');
    for (let i = 0; i < 100; ++i) {
      const d = await page.evaluate(() => Module.UTF8ToString(Module._qs_web_sheets_digest()));
      if (d) return d;
      await page.waitForTimeout(50);
    }
    throw new Error('the pictures never finished');
  };
  const counts = async (page) => {
    const s = await h.state(page);
    return page.evaluate((drawn) => ({found: QS.sheetsFound, decodes: QS.svgDecodes, drawn}), s.picturesDrawn);
  };
  // The sheets are written in the background once every picture is on them.
  const written = async (page) => {
    for (let i = 0; i < 200; ++i) {
      if (await page.evaluate(() => QS.sheetsWritten > 0)) return;
      await page.waitForTimeout(50);
    }
    throw new Error('the sheets were never written');
  };
  // Changes the kept records (record 0 says how many parts follow): `fn` is given them, parts read
  // as ArrayBuffers, and gives back [key, value] pairs to store (a null value deletes).
  const change = (page, fn) => page.evaluate(async (src) => {
    const done = (q) => new Promise((resolve, reject) => { q.onsuccess = () => resolve(q.result); q.onerror = reject; });
    const records = await done(qsSheets.db.transaction('sheets').objectStore('sheets').getAll());
    const parts = await Promise.all(records.map((x) => (x instanceof Blob ? x.arrayBuffer() : x)));
    const tx = qsSheets.db.transaction('sheets', 'readwrite'), store = tx.objectStore('sheets');
    for (const [key, value] of new Function('records', src)(parts))
      value === null ? store.delete(key) : store.put(value, key);
    await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = reject; });
  }, fn);
  const drewAgain = async (page, what) => {
    assert.equal(await sheets(page), drawn, `${what}: the sheets of a drawing`);
    const c = await counts(page);
    assert.ok(!c.found && c.decodes > 0 && c.drawn > 350, `${what}: drawn again (${JSON.stringify(c)})`);
  };

  const {page, context} = await h.open(env.browser);
  const drawn = await sheets(page);
  const first = await counts(page);
  assert.ok(!first.found && first.decodes >= 9 && first.drawn > 350, JSON.stringify(first));
  await written(page);

  await page.reload();
  assert.equal(await sheets(page), drawn, 'the kept sheets are those a drawing gives, to the bit');
  assert.deepEqual(await counts(page), {found: true, decodes: 0, drawn: 0}, 'no art decoded, no picture drawn');

  await change(page, `const px = new Uint8Array(records[1]); px[px.length >> 1] ^= 0x40; return [[1, new Blob([px])]];`);
  await page.reload();
  await drewAgain(page, 'a damaged part');
  await written(page);
  await page.reload();
  await sheets(page);
  assert.equal((await counts(page)).found, true, 'the damaged sheets were replaced');

  await change(page, `const n = records[0].parts; return [[n, null], [0, {...records[0], parts: n - 1}]];`);
  await page.reload();
  await drewAgain(page, 'a part missing');

  // Another browser's sheets (the same build in another version of the browser) are foreign.
  await written(page);
  await context.addInitScript(() => Object.defineProperty(navigator, 'userAgent', {get: () => 'Another/1.0'}));
  await page.reload();
  await drewAgain(page, 'another browser\'s sheets');
  assert.deepEqual(page.errors, []);
  await context.close();

  // A browser that refuses the database: everything is drawn, the same, and nothing is written.
  const refused = await h.open(env.browser, {
    init: () => Object.defineProperty(window, 'indexedDB', {get() { throw new Error('refused'); }}),
  });
  await drewAgain(refused.page, 'a refused database');
  assert.equal(await refused.page.evaluate(() => QS.sheetsWritten), 0);
  assert.deepEqual(refused.page.errors, []);
  await refused.context.close();
});
