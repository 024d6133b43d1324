// The stored boards in the browser: a page opened with ?server= reads the game server's
// GET /leaderboard from another origin and draws today's best and the all-time best in the menu
// (a screenshot is kept in test-shots); a server that answers garbage leaves the menu as it is
// with no server. The stand-in below answers as the room server does with a database behind it;
// the real server's own answer is read from the page too, across origins, where its other
// endpoints are not.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const fs = require('fs');
const {spawn} = require('child_process');
const http = require('http');
const h = require('./harness');

const env = h.shareBrowser(test);

const BOARDS = {
  live: [], best: [], games: 7,
  today: [{name: 'Speedy Zoe', score: 4210}, {name: 'bot\u0007 17', score: 2980}, {name: 'Zo\u00eb', score: 1820},
          {name: 'x'.repeat(300), score: 940}, {name: 'Kim', score: 377}],
  all_time: [{name: 'Legend', score: 98765}, {name: 'Speedy Zoe', score: 42100}, {name: 'bot 3', score: -5},
             {name: 'Bo', score: 9000}],
  boards_read_unix_ms: 1798761600000,
};

// An HTTP server on 127.0.0.1 (port 0) answering GET /leaderboard with `body`, readable by any page.
function standIn(body) {
  return new Promise((resolve) => {
    const requests = [];
    const server = http.createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, {'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*'});
      res.end(body);
    });
    server.listen(0, '127.0.0.1', () => resolve({server, requests, port: server.address().port}));
  });
}

function nativeProgram(name) {
  const root = path.join(__dirname, '..', '..', 'build');
  for (const b of [process.env.QS_NATIVE_BUILD, path.join(root, 'debug'), path.join(root, 'release')]) {
    if (!b) continue;
    const p = path.join(b, 'server', name);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

test('the menu shows the stored boards of the server given by ?server=', async () => {
  const s = await standIn(JSON.stringify(BOARDS));
  let p;
  try {
    p = await h.open(env.browser, {url: h.baseUrl + `?seed=3&server=127.0.0.1:${s.port}`});
    const got = await h.waitFor(p.page, (t) => t.boardsQuads > 0 && t.menuShown, 'the boards drawn', 15000);
    assert.deepStrictEqual(got.boardsToday, ['Speedy Zoe 4210', 'bot 17 2980', 'Zo 1820', 'x'.repeat(16) + ' 940',
                                             'Kim 377']);
    assert.deepStrictEqual(got.boardsAllTime, ['Legend 98765', 'Speedy Zoe 42100', 'Bo 9000'],
                           'a row with a negative score is left out');
    assert.ok(s.requests.every((u) => u === '/leaderboard'), s.requests.join(' '));
    // The picture: where the left board stands is brighter than the empty band under it.
    await h.frames(p.page, 3);
    const k = got.unitsPerPixel, top = Math.ceil(Math.ceil(got.stageHeight * k) / 2);
    const band = (uy) => h.probe(p.page, Math.round(24 / k), Math.round((top + uy) / k), Math.round(220 / k),
                                 Math.round(100 / k));
    const rows = await band(-100), below = await band(10);
    const light = (b) => b.mean[0] + b.mean[1] + b.mean[2];
    assert.ok(rows && below && light(rows) > light(below) + 15,
              'the rows drawn: ' + JSON.stringify(rows) + ' against ' + JSON.stringify(below));
    await p.page.screenshot({path: h.shotPath('boards-menu.png')});
    // Drawn once: the menu is still again, its frames run on and none is drawn.
    await p.page.waitForTimeout(500);
    const s0 = await h.state(p.page);
    await p.page.waitForTimeout(1500);
    const s1 = await h.state(p.page);
    assert.ok(s1.framesRun - s0.framesRun > 20, `the frames run on (${s1.framesRun - s0.framesRun})`);
    assert.strictEqual(s1.framesDrawn, s0.framesDrawn, 'no frame drawn on the still menu with its boards');
    assert.deepStrictEqual(p.page.errors, []);
  } finally {
    if (p) await p.context.close();
    s.server.close();
  }
});

test('a server that answers garbage leaves the menu as it is with no server', async () => {
  const s = await standIn('<html>' + '{'.repeat(100000));
  let p;
  try {
    p = await h.open(env.browser, {url: h.baseUrl + `?seed=3&server=127.0.0.1:${s.port}`});
    const deadline = Date.now() + 10000;
    while (s.requests.length === 0 && Date.now() < deadline) await p.page.waitForTimeout(100);
    assert.ok(s.requests.length > 0, 'the boards were asked for');
    await p.page.waitForTimeout(1000);
    const t = await h.state(p.page);
    assert.strictEqual(t.boardsQuads, 0);
    assert.deepStrictEqual(t.boardsToday, []);
    assert.deepStrictEqual(p.page.errors, []);
  } finally {
    if (p) await p.context.close();
    s.server.close();
  }
});

test('the room server lets pages of other origins read its boards and nothing else', async (t) => {
  const program = nativeProgram('quorlsnake-server');
  if (!program) {
    t.skip('the native server is not built (./test builds it)');
    return;
  }
  const child = spawn(program, ['--port', '0', '--seed', '5'], {stdio: ['ignore', 'pipe', 'pipe']});
  let p;
  try {
    const port = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the server did not say where it listens: ' + out)), 20000);
      child.stdout.on('data', (d) => {
        out += d;
        const m = /listening 127\.0\.0\.1:(\d+)/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(Number(m[1]));
        }
      });
    });
    p = await h.open(env.browser, {url: h.baseUrl + '?seed=3'});
    const read = (what) => p.page.evaluate((u) => fetch(u).then((r) => r.json()).then((j) => Object.keys(j).join(','),
                                                                                       () => 'refused'), what);
    assert.match(await read(`http://127.0.0.1:${port}/leaderboard`), /^live,best,games/);
    assert.strictEqual(await read(`http://127.0.0.1:${port}/health`), 'refused');
    assert.strictEqual(await read(`http://127.0.0.1:${port}/rooms`), 'refused');
  } finally {
    if (p) await p.context.close();
    if (child.exitCode === null) child.kill('SIGKILL');
  }
});
