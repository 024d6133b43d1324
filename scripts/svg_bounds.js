// Writes web/svg_bounds.js: the bounds of every picture in assets/ as the browser measures them
// (on a copy without its filters), so that a first start need not decode each picture twice.
// Run it after changing a picture (the web tests say when the table is out of date):
//   scripts/web.sh build && node scripts/svg_bounds.js
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('../tests/web/harness.js');

(async () => {
  const server = await h.serve();
  const browser = await h.launch();
  const {page, context} = await h.open(browser);
  const table = await page.evaluate(() => QS.measureAll('/assets'));
  await context.close();
  await browser.close();
  server.close();
  const lines = Object.keys(table).sort().map((k) => `  ${JSON.stringify(k)}: ${JSON.stringify(table[k])},`);
  const text = '// The bounds of the game\'s pictures as the browser measures them, by a digest of each picture\'s\n' +
               '// text (see QS.loadSvg). Written by scripts/svg_bounds.js: do not edit.\n' +
               'QS.shippedBounds = {\n' + lines.join('\n') + '\n};\n';
  const out = path.join(__dirname, '..', 'web', 'svg_bounds.js');
  fs.writeFileSync(out, text);
  console.log(`${out}: ${lines.length} pictures`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
