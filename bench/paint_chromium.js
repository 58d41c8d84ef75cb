// The dashboard's paint figures in Chromium: bench/paint_driver.js run in the connected page.
'use strict';

const fs = require('fs');
const path = require('path');
const { devd, openPage, closeBrowser } = require('../tests/web/lib');

const RUNS = 21;

async function main() {
  const d = await devd({ now: new Date(2026, 2, 20, 12) });
  const t = await openPage(d, { shell: true, hash: '#month', storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.waitReady();
    // A global eval: the driver sees the page's names as a script of its own would.
    await t.page.evaluate((source) => (0, eval)(source), fs.readFileSync(path.join(__dirname, 'paint_driver.js'), 'utf8'));
    const lines = await t.page.evaluate((runs) => paintBench(runs), RUNS);
    console.log(lines.join('\n'));
    if (t.problems.length) console.log('page problems: ' + t.problems.join('; '));
  } finally {
    await t.close();
    await d.close();
    await closeBrowser();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
