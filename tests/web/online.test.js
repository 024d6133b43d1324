// Online play in the browser: the native room server on loopback (port 0), 20 computer-played
// native clients in it, and two phone pages that join with their own names. Each page draws the
// other's name over its snake (a screenshot of each is kept in test-shots), a minute of steering
// goes by with no console error, and one page's network, cut for 5 s, comes back to the same snake.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const fs = require('fs');
const {spawn} = require('child_process');
const http = require('http');
const os = require('os');
const h = require('./harness');

const env = h.shareBrowser(test);

// The native programs of the desktop build (./test builds it before the browser tests).
function nativeProgram(name) {
  const root = path.join(__dirname, '..', '..', 'build');
  for (const b of [process.env.QS_NATIVE_BUILD, path.join(root, 'debug'), path.join(root, 'release')]) {
    if (!b) continue;
    const p = path.join(b, 'server', name);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

// Starts the server; resolves with {child, port} once it printed where it listens.
function startServer(program) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ['--port', '0', '--seed', '5', '--join-radius', '3', '--room-snakes', '30'],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not say where it listens: ' + out)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({child, port: Number(m[1])});
      }
    });
    child.on('exit', (code) => reject(new Error('the server ended with ' + code + ': ' + out)));
  });
}

// The players of the server's rooms, from GET /rooms.
function players(port) {
  return new Promise((resolve) => {
    http.get(`http://127.0.0.1:${port}/rooms`, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => {
        try {
          resolve(JSON.parse(body).rooms.reduce((n, r) => n + r.players, 0));
        } catch (e) { resolve(-1); }
      });
    }).on('error', () => resolve(-1));
  });
}

function stop(child) {
  if (child && child.exitCode === null) child.kill('SIGKILL');
}

async function join(browser, name, port) {
  const p = await h.open(browser, {url: h.baseUrl + `?seed=4&server=127.0.0.1:${port}`});
  await p.page.tap('#qs-name');
  await h.waitFor(p.page, (t) => t.nameFocused, 'the name field');
  await p.page.keyboard.type(name);
  await p.page.touchscreen.tap(30, 30); // ends the typing
  await h.waitFor(p.page, (t) => !t.nameFocused && t.nameText === name, 'the typed name');
  const s = await h.state(p.page);
  const at = await h.unitsToCss(p.page, s, 0, 15 + 30); // PLAY ONLINE
  await h.tap(p.cdp, at.x, at.y);
  await h.waitFor(p.page, (t) => t.online === 'playing' && t.alive, `${name} in the room`, 20000);
  return p;
}

// Towards the arena's middle, then round it: the two pages' snakes (and the bots, which join near
// it too) stay in each other's view. Every few calls a finger drags too, as a player steers.
async function steer(p, k) {
  const s = await h.state(p.page);
  if (s.menuShown && !s.playing && !s.deadWait) { // after a death: PLAY ONLINE again
    p.deaths = (p.deaths || 0) + 1;
    const at = await h.unitsToCss(p.page, s, 0, 15 + 30);
    await h.tap(p.cdp, at.x, at.y);
    return;
  }
  if (s.x === null || s.online !== 'playing' || !s.alive) return;
  const dx = s.arenaCentre - s.x, dy = s.arenaCentre - s.y;
  const far = Math.hypot(dx, dy) > 250;
  const heading = far ? Math.atan2(dy, dx) : Math.atan2(dy, dx) + Math.PI / 2;
  await p.page.evaluate((a) => Module._qs_web_test_heading(a), heading);
  if (k % 5 === 4) {
    const c = await h.stageToCss(p.page, s.stageWidth / 2, s.stageHeight / 2);
    await h.touch(p.cdp, 'touchStart', [{x: c.x + 60, y: c.y, id: 7}]);
    await h.touch(p.cdp, 'touchMove', [{x: c.x + 60, y: c.y + 20, id: 7}]);
    await h.touch(p.cdp, 'touchEnd', []);
  }
}

// Waits for `fn` on a page's state while both pages steer.
async function waitSteering(pages, page, fn, what, timeout) {
  const start = Date.now();
  for (let k = 0; ; ++k) {
    const s = await h.state(page);
    if (fn(s)) return s;
    if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(s)}`);
    for (const p of pages) await steer(p, k);
    await page.waitForTimeout(150);
  }
}

test('two pages and twenty native clients play in one room: names, a minute of play, a cut network', async (t) => {
  const serverProgram = nativeProgram('quorlsnake-server'), botsProgram = nativeProgram('quorlsnake-bots');
  if (!serverProgram || !botsProgram) {
    t.skip('the native server is not built (./test builds it)');
    return;
  }
  const {child: server, port} = await startServer(serverProgram);
  let bots = null, second = null;
  const pages = [];
  try {
    bots = spawn(botsProgram, ['--server', `127.0.0.1:${port}`, '--clients', '20', '--seconds', '150'],
                 {stdio: 'ignore'});
    // Two phones: a browser each, so that neither page is a background tab that draws no frames.
    second = await h.launch();
    const ann = await join(env.browser, 'Ann Online', port);
    const bob = await join(second, 'Bob Online', port);
    pages.push(ann, bob);

    // Each sees the other, with the other's name over its snake.
    for (const [me, other, file] of [[ann, 'Bob Online', 'online_ann.png'], [bob, 'Ann Online', 'online_bob.png']]) {
      await waitSteering(pages, me.page, (s) => s.onlineOnScreen.includes(other) && s.menuAlpha < 0.01,
                         `${other} on the screen`, 45000);
      await me.page.screenshot({path: h.shotPath(file)});
    }

    // A minute of play, steering both; a death starts the next game online.
    const start = Date.now();
    for (let k = 0; Date.now() - start < 60000; ++k) {
      for (const p of pages) await steer(p, k);
      await ann.page.waitForTimeout(300);
    }
    for (const p of pages) assert.deepEqual(p.page.errors, [], 'no console error');

    // The desktop game, offscreen, joins the same room (attract mode plays online with a server).
    const desktopProgram = path.join(path.dirname(path.dirname(serverProgram)), 'app', 'quorlsnake');
    if (fs.existsSync(desktopProgram)) {
      let most = 0;
      for (let k = 0; k < 10; ++k) {
        most = Math.max(most, await players(port));
        await ann.page.waitForTimeout(200);
      }
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qs-desktop-'));
      const desktop = spawn(desktopProgram, ['--demo', '--server', `127.0.0.1:${port}`, '--data-dir', dir,
                                              '--frames', '2400'],
                            {stdio: 'ignore', env: {...process.env, SDL_VIDEODRIVER: 'offscreen'}});
      let joined = 0;
      for (let k = 0; k < 150 && joined <= most; ++k) {
        joined = Math.max(joined, await players(port));
        await ann.page.waitForTimeout(200);
      }
      stop(desktop);
      fs.rmSync(dir, {recursive: true, force: true});
      assert.ok(joined > most, `the desktop game joined the room (${most} players before, ${joined} after)`);
    }

    // Ann's network goes for 5 s, then comes back: the same snake plays on. First Ann leaves the
    // crowd in the middle, so that the computer, which steers a snake while its player is away,
    // has room to keep it alive.
    // The computer may still lose the snake in the crowd while Ann is away: the server then answers
    // her return with REJECT 6 (no snake to reclaim) and that cut proves nothing, so it is tried
    // again with her next snake. Any other ending fails.
    const kSnakeGone = 6;
    let before = null, after = null;
    for (let cut = 0; cut < 3 && !after; ++cut) {
      before = null;
      for (let tries = 0; tries < 6 && !before; ++tries) {
        await waitSteering([ann], ann.page, (s) => s.online === 'playing' && s.alive, 'Ann playing', 30000);
        for (let k = 0; k < 25; ++k) {
          const s = await h.state(ann.page);
          if (s.x === null) break;
          await ann.page.evaluate((a) => Module._qs_web_test_heading(a),
                                  Math.atan2(s.y - s.arenaCentre, s.x - s.arenaCentre));
          await ann.page.waitForTimeout(200);
        }
        const s = await h.state(ann.page);
        if (s.online === 'playing' && s.alive) before = s;
      }
      assert.ok(before, 'Ann out of the crowd, alive');
      await ann.context.setOffline(true);
      await ann.page.waitForTimeout(5000);
      await ann.context.setOffline(false);
      const s = await h.waitFor(ann.page, (t) => (t.online === 'playing' && t.onlineResumes >= 1) || t.online === 'ended',
                                'Ann back', 20000);
      if (s.online === 'playing') after = s;
      else assert.equal(s.onlineReject, kSnakeGone, `Ann's return ended: ${s.onlineNotice}`);
      if (!after) t.diagnostic(`cut ${cut + 1}: Ann's snake was lost while she was away`);
    }
    assert.ok(after, 'Ann back to her snake after one of three cuts');
    assert.equal(after.onlineSnake, before.onlineSnake, 'the same snake');
    assert.deepEqual(ann.page.errors.filter((e) => !/WebSocket/.test(e)), [], 'no console error but the cut socket');
  } finally {
    for (const p of pages) await p.context.close();
    if (second) await second.close();
    stop(bots);
    stop(server);
  }
});
