'use strict';
// The packet lab card of the page, fed by the program's simulated controllers: the first report
// after opening the card is never coloured; a byte that changes in a later report is.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

const toHex = (bytes) => bytes.map((b) => b.toString(16).padStart(2, '0')).join(' ');

// A plausible left report (battery voltage, centred stick, no optical reading) with byte 0x10 set.
function leftReport(byte10) {
  const r = new Array(64).fill(0);
  r[7] = 0x80;
  r[10] = 0x00; r[11] = 0x08; r[12] = 0x80;     // stick centred
  r[22] = 0xff; r[23] = 0xff;                   // no optical reading
  r[31] = 0x10; r[32] = 0x0e;                   // 3600 mV
  r[0x10] = byte10;
  return r;
}

test('packet lab card', async (t) => {
  const scenarioDir = fs.mkdtempSync(path.join(os.tmpdir(), 'joycon-scenario-'));
  t.after(() => fs.rmSync(scenarioDir, { recursive: true, force: true }));
  const scenario = path.join(scenarioDir, 'scenario.json');
  // The left controller alternates between two reports that differ in byte 0x10 only.
  fs.writeFileSync(scenario, JSON.stringify({
    controllers: [
      { side: 'left', intervalMs: 300, loop: true, reports: [toHex(leftReport(0x00)), toHex(leftReport(0x05))] },
      { side: 'right' },
    ],
  }));

  const s = await h.session(t, { app: { scenario } });
  const { page, app } = s;
  // The page polls on a paused clock: each poll happens when the test runs the clock.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await page.goto(app.url('/?lang=en'));
  await page.waitForFunction(() => document.documentElement.lang === 'en');

  await app.api('/api/connect', { method: 'POST' });
  await h.waitFor(async () => {
    const state = await app.api('/api/state');
    return state.left.status === 'connected' && state.left.rawLength === 64;
  }, { timeout: 20000, message: 'the simulated left controller to stream' });

  const poll = () => page.clock.runFor(500);
  const leftLab = () => page.evaluate(() => {
    const side = document.querySelector('#packetLabMount .packet-lab-side[data-pl-side="left"]');
    if (!side) return null;
    const tinted = [...side.querySelectorAll('[data-pl-decay]')]
      .filter((e) => e.style.backgroundColor !== '').map((e) => e.getAttribute('data-pl-decay'));
    const rows = [...side.querySelectorAll('[data-pl-decay-row]')]
      .filter((e) => e.style.boxShadow !== '').map((e) => e.getAttribute('data-pl-decay-row'));
    return {
      heading: side.querySelector('.packet-lab-heading').textContent,
      meta: side.querySelector('.packet-lab-meta').textContent,
      byte10: side.querySelectorAll('.packet-hex-table tbody tr')[1].cells[1].textContent,
      tinted: tinted.concat(rows).sort(),
    };
  });

  await poll();
  await page.waitForFunction(() => document.getElementById('leftStatus').className.includes('status-connected'));

  // Opening the card draws the state the page already has, uncoloured.
  await page.click('#packetLabDetails summary');
  await page.waitForFunction(() => {
    const meta = document.querySelector('#packetLabMount .packet-lab-side[data-pl-side="left"] .packet-lab-meta');
    return meta && meta.textContent !== '';
  });
  const first = await leftLab();
  assert.equal(first.heading, 'Left · Joy-Con (L)');
  assert.equal(first.meta, '64 bytes');
  assert.deepEqual(first.tinted, []);

  // Poll until a report with the other value of byte 0x10 arrives.
  let next = first;
  await h.waitFor(async () => {
    await poll();
    await h.sleep(150);
    next = await leftLab();
    return next.byte10 !== first.byte10;
  }, { timeout: 20000, message: 'a report with a different byte 0x10' });
  assert.deepEqual(next.tinted, [
    'b0:16', 'b:16:5', 'b:16:7', 'bh:16', 'bl:16', 'h:16',
    'v:13:4', 'v:13:5', 'v:14:4', 'v:14:5', 'v:15:2', 'v:15:3', 'v:15:4', 'v:15:5',
    'v:16:0', 'v:16:1', 'v:16:2', 'v:16:3', 'v:16:4', 'v:16:5',
    'vl:13', 'vl:14', 'vl:15', 'vl:16', 'vo:16',
  ]);

  await h.screenshot(page.locator('.packet-lab-card'), 'packet-lab-en');

  // Closing and opening again starts uncoloured.
  await page.click('#packetLabDetails summary');
  await page.waitForFunction(() => document.getElementById('packetLabMount').childElementCount === 0);
  await page.click('#packetLabDetails summary');
  await page.waitForFunction(() => document.querySelector('#packetLabMount .packet-lab-meta'));
  assert.deepEqual((await leftLab()).tinted, []);
});
