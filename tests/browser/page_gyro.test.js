'use strict';
// The gyro mouse part of the mouse editor against the real program: its settings reach the
// configuration file and come back, its actions show on the drawing, the live reading follows the
// simulated controllers, and both calibrations run from the page to their end.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');

const DOCK = '#dockEditorContent';

async function saveAndWait(page) {
  const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config/save');
  const reloaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config');
  await page.locator('#saveConfigBtn').click();
  await saved;
  await reloaded;
}

// The editor row whose label is exactly `text`.
const row = (page, scope, text) => scope.locator('.editor-row')
  .filter({ has: page.locator('.editor-row-label').getByText(text, { exact: true }) });

async function typeNumber(input, text) {
  await input.fill(text);
  await input.press('Tab');
}

const description = (button) => button.evaluate((b) => document.getElementById(b.getAttribute('aria-describedby')).textContent);

test('gyro settings: edits reach the file, come back after a reload, and read in both languages', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe, viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  const settings = dock.locator('.gyro-settings');
  const field = (member) => settings.locator(`[data-gyro="${member}"]`);
  const before = (await app.api('/api/config')).gyro;

  await p.openHotspot(page, 'right-mouse');
  assert.equal(await settings.getAttribute('data-side'), 'right');
  assert.ok(!(await field('enabled').isChecked()));
  assert.equal(await field('sensitivity').inputValue(), '10');
  assert.ok(await settings.locator('.gyro-local').isHidden(), 'the axes belong to local space only');
  const curveState = settings.locator('.gyro-curve-state');
  assert.equal(await curveState.textContent(), await p.tr(page, 'gyroEditor.curveOff'));

  await field('enabled').check();
  const mouseSpot = page.locator('.hotspot[data-id="right-mouse"]');
  assert.match(await description(mouseSpot), /Enable gyro mouse: On$/);
  await p.chooseOption(page, row(page, settings, 'Switched on'), 'A button switches it');
  assert.equal(await settings.locator('.gyro-hint').first().textContent(), 'Map a button to “Gyro (toggle)”.');
  await p.chooseOption(page, row(page, settings, 'Space'), 'Local: the controller’s axes');
  assert.ok(await settings.locator('.gyro-local').isVisible());
  await p.chooseOption(page, row(page, settings, 'Horizontal axis'), 'Z axis');
  await p.chooseOption(page, row(page, settings, 'Vertical axis'), 'X axis');
  await field('invertVertical').check();

  // Typed numbers are kept within the server's range; an empty field keeps the stored value.
  await typeNumber(field('sensitivity'), '5000');
  assert.equal(await field('sensitivity').inputValue(), '1000');
  await typeNumber(field('sensitivity'), '2.5');
  await typeNumber(field('smoothingWindowMs'), '');
  assert.equal(await field('smoothingWindowMs').inputValue(), '45');
  // The curve needs both speeds in order and both sensitivities.
  await typeNumber(field('minSpeed'), '5');
  await typeNumber(field('maxSpeed'), '60');
  await typeNumber(field('minSensitivity'), '1');
  assert.equal(await curveState.textContent(), await p.tr(page, 'gyroEditor.curveOff'));
  await typeNumber(field('maxSensitivity'), '4');
  assert.equal(await curveState.textContent(), await p.tr(page, 'gyroEditor.curveOn'));
  // With a real-world calibration the sensitivities are in-game degrees per degree.
  const sensitivityUnit = row(page, settings, 'Sensitivity').locator('.gyro-unit');
  assert.equal(await sensitivityUnit.textContent(), 'px per °');
  await typeNumber(field('realWorldCalibration'), '12');
  assert.equal(await sensitivityUnit.textContent(), 'in-game ° per °');
  await typeNumber(field('tightening'), '3');
  await typeNumber(field('smoothing'), '4');
  await typeNumber(field('smoothingWindowMs'), '30');

  // The new actions in the picker and on the drawing.
  await p.openHotspot(page, 'right-zr');
  await p.chooseOption(page, dock, 'Gyro (toggle)');
  const zr = page.locator('.hotspot[data-id="right-zr"]');
  assert.deepEqual(await zr.locator('.hotspot-badge').allTextContents(), ['Gyro⇄']);
  assert.equal(await description(zr), 'Gyro (toggle)');
  await p.openHotspot(page, 'left-zl');
  await p.chooseOption(page, dock, 'Gyro (hold)');

  await saveAndWait(page);
  const file = app.readConfig();
  assert.deepEqual(file.gyro.right, {
    activation: 'toggle', enabled: true, horizontalAxis: 'z', invertHorizontal: false, invertVertical: true,
    maxSensitivity: 4, maxSpeed: 60, minSensitivity: 1, minSpeed: 5, realWorldCalibration: 12, sensitivity: 2.5,
    smoothing: 4, smoothingWindowMs: 30, space: 'local', tightening: 3, verticalAxis: 'x',
  });
  assert.deepEqual(file.gyro.left, before.left, 'the other side is untouched');
  assert.equal(file.mapping.right.ZR, 'gyro_toggle');
  assert.equal(file.mapping.left.ZL, 'gyro_hold');
  assert.ok(!(await page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'))));

  await page.reload();
  await p.waitForBoot(page);
  await p.openHotspot(page, 'right-mouse');
  assert.ok(await field('enabled').isChecked());
  assert.ok(await field('invertVertical').isChecked());
  assert.equal(await field('sensitivity').inputValue(), '2.5');
  assert.equal(await row(page, settings, 'Horizontal axis').locator('.custom-select-label').textContent(), 'Z axis');
  assert.equal(await curveState.textContent(), await p.tr(page, 'gyroEditor.curveOn'));
  assert.deepEqual(await zr.locator('.hotspot-badge').allTextContents(), ['Gyro⇄']);
  assert.ok(!(await page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'))),
    'the loaded configuration shows no edit');

  for (const lang of ['en', 'zh-CN']) {
    if (lang !== 'en') await p.chooseOption(page, page.locator('.language-picker'), '中文');
    assert.equal(await settings.locator('.gyro-heading').textContent(), await p.tr(page, 'gyroEditor.title'));
    assert.deepEqual(await p.accessibilityProblems(page), [], `the gyro editor in ${lang}`);
  }
  assert.equal(await settings.locator('.gyro-heading').textContent(), '陀螺仪鼠标');
  assert.deepEqual(await zr.locator('.hotspot-badge').allTextContents(), ['陀螺⇄']);
  assert.deepEqual(s.errors, []);
});

// A scenario whose left controller lies still and whose right one turns steadily about its z axis.
function turningRightScenario(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'joycon-gyro-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const scenario = path.join(dir, 'turning-right.json');
  fs.writeFileSync(scenario, JSON.stringify({
    controllers: [{ side: 'left' }, { side: 'right', motion: { rotationDps: [0, 0, 90], accel: [0, 0, 4096] } }],
  }));
  return scenario;
}

test('live reading and calibrations: drift on a still controller, scale from a full turn', async (t) => {
  const scenario = turningRightScenario(t);
  const s = await h.session(t, { app: { scenario }, initScript: p.toastProbe, viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const live = page.locator(`${DOCK} .gyro-live`);
  const button = (name) => live.getByRole('button', { name, exact: true });
  const text = (selector) => live.locator(selector).textContent();
  const configRead = () => page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config');

  await p.openHotspot(page, 'left-mouse');
  assert.equal(await text('.gyro-rate'), '—');
  assert.ok(await button('Lay it still').isDisabled());
  assert.ok(await button('Full turn').isDisabled());
  assert.equal(await text('.gyro-note'), 'Connect this controller to calibrate it.');

  await page.locator('#connectBtn').click();
  await h.waitFor(async () => (await text('.gyro-rest')) === 'At rest' && button('Lay it still').isEnabled(),
    { timeout: 20000, message: 'the left controller at rest' });
  assert.match(await text('.gyro-rate'), /^x -?\d+\.\d · y -?\d+\.\d · z -?\d+\.\d °\/s$/);
  assert.ok(await live.locator('.gyro-note').isHidden());

  // What the server answers besides success reaches the user.
  const answers = [{ ok: false, error: 'Controller is not connected.' }, { ok: true, warning: 'disk full' }];
  await page.route('**/api/gyro/calibrate/left', (route) => route.fulfill({ json: answers.shift() }));
  for (const toast of ['Cannot calibrate: Controller is not connected.', 'Calibrated, but not saved: disk full']) {
    await button('Lay it still').click();
    await h.waitFor(async () => (await p.toasts(page)).includes(toast), { message: toast });
  }
  await page.unroute('**/api/gyro/calibrate/left');

  // Drift: runs by itself to its end, and the new calibration reaches the draft.
  const leftRead = configRead();
  await button('Lay it still').click();
  await live.locator('.gyro-running').waitFor();
  assert.equal(await text('.gyro-progress-text'), 'Keep it still…');
  assert.ok(await button('Finish').isHidden());
  await h.waitFor(async () => /^Calibration done\./.test(await text('.gyro-result')),
    { timeout: 10000, message: 'the still calibration to end' });
  assert.ok(await live.locator('.gyro-running').isHidden());
  assert.match(await text('.gyro-facts'), /^Drift measured · Scale 16\.4 counts per °\/s, default$/);
  await leftRead;
  const download = page.waitForEvent('download');
  await page.locator('#downloadConfigBtn').click();
  const exportedPath = path.join(app.tmpDir, 'exported.json');
  await (await download).saveAs(exportedPath);
  const measured = (await app.api('/api/config')).gyro.calibrations;
  assert.equal(Object.keys(measured).length, 1);
  assert.deepEqual(JSON.parse(fs.readFileSync(exportedPath, 'utf8')).gyro.calibrations, measured,
    'an export or save after the calibration carries it, not an older one');

  await p.openHotspot(page, 'right-mouse');
  await h.waitFor(async () => /z (8[5-9]|9[0-5])\.\d °\/s$/.test(await text('.gyro-rate')),
    { message: 'the right controller turning at 90 °/s' });
  assert.equal(await text('.gyro-rest'), 'Moving');

  // Started and cancelled from the keyboard: the focus follows the buttons that can be used.
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  await button('Full turn').focus();
  await page.keyboard.press('Enter');
  await live.locator('.gyro-running').waitFor();
  await h.waitFor(async () => (await focused()) === 'Cancel', { message: 'the focus on Cancel' });
  assert.ok(await button('Full turn').isDisabled());
  assert.ok(await button('Finish').isVisible());
  assert.match(await text('.gyro-progress-text'), /^Turned \d+° of 360°$/);
  assert.deepEqual(await p.accessibilityProblems(page), [], 'while calibrating');
  await page.keyboard.press('Enter');
  await live.locator('.gyro-running').waitFor({ state: 'hidden' });
  assert.equal(await focused(), 'Full turn');

  // A full turn, then Finish.
  const rightRead = configRead();
  await button('Full turn').click();
  await h.waitFor(async () => (await live.locator('progress').evaluate((e) => e.value)) === 1,
    { timeout: 10000, message: 'a full turn' });
  assert.ok(Number(/^Turned (\d+)°/.exec(await text('.gyro-progress-text'))[1]) >= 360);
  await button('Finish').click();
  await h.waitFor(async () => /^Calibration done\./.test(await text('.gyro-result')),
    { message: 'the turn calibration to end' });
  assert.match(await text('.gyro-facts'), /· Scale \d+(\.\d+)? counts per °\/s, measured$/);
  await rightRead;
  await saveAndWait(page);
  const file = app.readConfig().gyro.calibrations;
  const entries = Object.values(file);
  assert.equal(entries.length, 2);
  assert.ok(entries.some((c) => Array.isArray(c.bias) && c.bias.length === 3), 'the drift of the left controller');
  assert.ok(entries.some((c) => c.countsPerDegreePerSecond > 0), 'the scale of the right controller');
  assert.deepEqual(s.errors, []);
});

test('a still calibration of a turning controller fails and says why', async (t) => {
  const scenario = turningRightScenario(t);
  const s = await h.session(t, { app: { scenario }, viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  await p.openHotspot(page, 'right-mouse');
  const live = page.locator(`${DOCK} .gyro-live`);
  const still = live.getByRole('button', { name: 'Lay it still', exact: true });
  await page.locator('#connectBtn').click();
  await h.waitFor(() => still.isEnabled(), { timeout: 20000, message: 'the right controller' });
  await still.click();
  await h.waitFor(async () => /^Calibration (done|failed)/.test(await live.locator('.gyro-result').textContent()),
    { timeout: 10000, message: 'the still calibration to end' });
  assert.match(await live.locator('.gyro-result').textContent(), /^Calibration failed: \S/);
  assert.ok(await live.locator('.gyro-result').evaluate((e) => e.classList.contains('gyro-result--failed')));
  assert.equal(await live.locator('.gyro-rest').textContent(), 'Moving', 'the turn is not taken for drift');
  assert.deepEqual(s.errors, []);
});
