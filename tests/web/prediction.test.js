// The own snake's prediction in the web build (WebAssembly under Node) against the native room:
// the native test writes a recording of the room's packets, commands and heads; the wasm
// predictor replays it and lands within half a world unit of where the room put the snake.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const fs = require('fs');
const os = require('os');
const {execFileSync} = require('child_process');

const root = path.join(__dirname, '..', '..', 'build');

test('the wasm predictor lands within half a unit of the native room', (t) => {
  const check = path.join(process.env.QS_WEB_BUILD || path.join(root, 'web'), 'check-node', 'prediction_check.js');
  const natives = [process.env.QS_NATIVE_BUILD, path.join(root, 'debug'), path.join(root, 'release')]
                      .filter(Boolean).map((b) => path.join(b, 'tests', 'net', 'test_net_client'));
  const native = natives.find((p) => fs.existsSync(p));
  if (!native) {
    t.skip('the native tests are not built (./test builds them)');
    return;
  }
  assert.ok(fs.existsSync(check), 'the web build has the check');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qs-prediction-')), 'room.bin');
  execFileSync(native, ['--gtest_filter=Prediction.WritesTheRecordingTheWebBuildReplays'],
               {env: {...process.env, QS_PREDICTION_RECORDING: file}, stdio: 'ignore', timeout: 120000});
  const out = JSON.parse(execFileSync(process.execPath, [check, file], {encoding: 'utf8', timeout: 120000}));
  fs.rmSync(path.dirname(file), {recursive: true, force: true});
  assert.equal(out.refused, 0);
  assert.ok(out.compared > 800, `compared ${out.compared}`);
  assert.ok(out.worst <= 0.5, `worst ${out.worst} world units`);
});
