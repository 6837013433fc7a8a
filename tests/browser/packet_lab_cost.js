'use strict';
// Prints what the page costs the browser's main thread while both simulated controllers stream:
// script, style and layout seconds per second, with the packet lab closed and open, read from the
// DevTools Performance metrics over a 5 s window. A figure to compare by eye, never a test.
//
//   node packet_lab_cost.js --binary=../../build/joycon2-mapper [--seconds=5] [--lab=FILE]
//
// --lab serves FILE as /packet_lab.js in place of the built-in one, to compare two versions
// without rebuilding (git show HEAD:web/packet_lab.js > /tmp/old_lab.js; --lab=/tmp/old_lab.js).
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

// The program runs in a temporary folder, so a relative --binary is taken from here.
const binaryArg = process.argv.find((a) => a.startsWith('--binary='));
if (binaryArg && !process.env.JOYCON_MAPPER_BIN) {
  process.env.JOYCON_MAPPER_BIN = path.resolve(binaryArg.slice('--binary='.length));
}

const labArg = process.argv.find((a) => a.startsWith('--lab='));
const labSource = labArg ? fs.readFileSync(labArg.slice('--lab='.length), 'utf8') : null;
const seconds = Number((process.argv.find((a) => a.startsWith('--seconds=')) || '--seconds=5').split('=')[1]);
const WANTED = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'TaskDuration'];

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.filter((m) => WANTED.includes(m.name)).map((m) => [m.name, m.value]));
}

async function window(cdp, label) {
  const before = await metrics(cdp);
  await h.sleep(seconds * 1000);
  const after = await metrics(cdp);
  const per = (name) => (after[name] - before[name]) / seconds;
  const script = per('ScriptDuration');
  const style = per('RecalcStyleDuration');
  const layout = per('LayoutDuration');
  console.log(`${label.padEnd(18)} script ${(script * 1000).toFixed(1).padStart(6)} ms/s  ` +
    `style ${(style * 1000).toFixed(1).padStart(6)} ms/s  layout ${(layout * 1000).toFixed(1).padStart(6)} ms/s  ` +
    `sum ${((script + style + layout) * 1000).toFixed(1).padStart(6)} ms/s  ` +
    `(all tasks ${(per('TaskDuration') * 1000).toFixed(1)} ms/s)`);
}

async function main() {
  const app = await h.startApp();
  const browser = await h.launchBrowser();
  try {
    const { page } = await h.newPage(browser, { width: 1280, height: 900 });
    if (labSource) {
      await page.route('**/packet_lab.js', (route) => route.fulfill({
        contentType: 'application/javascript; charset=utf-8', body: labSource,
      }));
      console.log(`packet_lab.js from ${labArg.slice('--lab='.length)}`);
    }
    await app.api('/api/connect', { method: 'POST' });
    await h.waitFor(async () => {
      const state = await app.api('/api/state');
      return state.left.status === 'connected' && state.right.status === 'connected' &&
        state.left.rawLength > 0 && state.right.rawLength > 0;
    }, { timeout: 20000, message: 'both simulated controllers to stream' });
    await page.goto(app.url('/?lang=en'));
    await page.waitForFunction(() => document.querySelectorAll('#interactiveMapper .hotspot').length === 25);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');

    await h.sleep(1500);
    await window(cdp, 'packet lab closed');
    await page.click('#packetLabDetails summary');
    await page.waitForFunction(() => document.querySelectorAll('#packetLabMount .packet-value-row').length > 0);
    await page.locator('#packetLabDetails').scrollIntoViewIfNeeded();
    await h.sleep(1500);
    await window(cdp, 'packet lab open');
  } finally {
    await browser.close();
    await app.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
