'use strict';
// The mapping editor against the real program: edits on the drawing reach the configuration file
// through Save & Apply, and survive a reload.
const test = require('node:test');
const assert = require('node:assert/strict');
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

test('mapping editor', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  const label = (id) => p.tr(page, `actions.${id}`);

  await t.test('button actions: picker, in-page capture, save, file and reload', async () => {
    // ZL: an ordinary action from the picker.
    await p.openHotspot(page, 'left-zl');
    assert.equal(await page.locator('#dockEditorTitle').textContent(), 'ZL Button');
    assert.match(await dock.textContent(), /Mapping ID: ZL/);
    assert.ok(await page.locator('.hotspot[data-id="left-zl"]').evaluate((e) => e.classList.contains('active')));
    await p.chooseOption(page, dock, await label('mouseMiddle'));

    // Minus starts as key_custom:Q. Picking "Custom Key..." after "Key W" changes nothing until a
    // key is captured.
    await p.openHotspot(page, 'left-minus');
    assert.equal(await dock.locator('.action-token').textContent(), 'Q');
    await p.chooseOption(page, dock, await label('keyW'));
    assert.ok(await dock.locator('.action-custom-row').isHidden());
    await p.chooseOption(page, dock, await label('keyCustom'));
    assert.ok(await dock.locator('.action-custom-row').isVisible());

    // Capture: of A, F5 and numpad 7 in the page; Home is not a key the page knows; Escape ends
    // listening without a change.
    const capture = async (hotspot, key) => {
      await p.openHotspot(page, hotspot);
      if (await dock.locator('.action-custom-row').isHidden()) await p.chooseOption(page, dock, await label('keyCustom'));
      await dock.locator('.action-listen-btn').click();
      assert.equal(await dock.locator('.action-listen-btn').getAttribute('aria-pressed'), 'true');
      assert.equal(await dock.locator('.action-listen-btn').textContent(), 'Stop Listening');
      await page.keyboard.press(key);
      assert.equal(await dock.locator('.action-listen-btn').getAttribute('aria-pressed'), 'false');
      return dock.locator('.action-token').textContent();
    };
    assert.equal(await capture('right-a', 'KeyA'), 'A');
    assert.equal(await capture('right-b', 'F5'), 'F5');
    assert.equal(await capture('right-x', 'Numpad7'), '7');
    await capture('right-y', 'Home');
    assert.ok((await p.toasts(page)).includes('Unrecognized key: Home. Type manually or use “Capture from OS”.'));
    await capture('right-plus', 'Escape');
    assert.equal(await dock.locator('.action-token').textContent(), 'Q');
    // Escape during capture belongs to the capture: the editor stays open.
    assert.equal(await page.locator('#dockEditorTitle').textContent(), await p.tr(page, 'hotspots.rightPlus'));

    await saveAndWait(page);
    const file = app.readConfig();
    assert.equal(file.mapping.left.ZL, 'mouse_middle');
    assert.equal(file.mapping.left.Minus, 'key_w');
    assert.equal(file.mapping.right.A, 'key_custom:A');
    assert.equal(file.mapping.right.B, 'key_custom:F5');
    assert.equal(file.mapping.right.X, 'key_custom:7');
    assert.equal(file.mapping.right.Y, 'key_custom:CTRL');
    assert.equal(file.mapping.right.Plus, 'key_custom:Q');

    await page.reload();
    await p.waitForBoot(page);
    await p.openHotspot(page, 'left-zl');
    assert.equal(await dock.locator('.custom-select-label').first().textContent(), await label('mouseMiddle'));
    await p.openHotspot(page, 'right-b');
    assert.equal(await dock.locator('.action-token').textContent(), 'F5');
  });

  await t.test('stick editor: a raised deadzone lifts the unlock radius', async () => {
    await p.openHotspot(page, 'left-stick');
    const range = (member) => dock.locator(`input[type="range"][data-member="${member}"]`);
    const shown = (member) => dock.locator(`[data-value-of="${member}"]`).textContent();
    assert.equal(await shown('deadzone'), '8000');
    assert.equal(await shown('diagonalUnlockRadius'), '14000');
    await p.setRange(range('deadzone'), 20224);
    assert.equal(await shown('diagonalUnlockRadius'), '20224');
    assert.equal(await range('diagonalUnlockRadius').inputValue(), '20224');
    assert.equal(await range('diagonalUnlockRadius').getAttribute('min'), '20224');
    await p.setRange(range('eightWayHysteresisDegrees'), 10.5);
    // The stick press row edits L3 like a button.
    await p.chooseOption(page, dock.locator('.stick-actions .editor-row').first(), await label('keyTab'));
    await saveAndWait(page);
    const file = app.readConfig();
    assert.equal(file.sticks.left.deadzone, 20224);
    assert.equal(file.sticks.left.diagonalUnlockRadius, 20224);
    assert.equal(file.sticks.left.eightWayHysteresisDegrees, 10.5);
    assert.equal(file.mapping.left.L3, 'key_tab');
    assert.equal(file.sticks.right.deadzone, 8000);
  });

  await t.test('mouse editor: tilt-scroll and tilt-block exclude each other', async () => {
    await p.openHotspot(page, 'right-mouse');
    const box = (member) => dock.locator(`input[type="checkbox"][data-member="${member}"]`);
    assert.ok(await box('opticalTiltScroll').isChecked());
    await box('opticalTiltBlock').check();
    assert.ok(!(await box('opticalTiltScroll').isChecked()));
    await p.setRange(dock.locator('input[type="range"][data-member="baseSensitivity"]'), 0.5);
    assert.match(await dock.textContent(), /0\.50/);
    await saveAndWait(page);
    let file = app.readConfig();
    assert.equal(file.mouse.right.opticalTiltBlock, true);
    assert.equal(file.mouse.right.opticalTiltScroll, false);
    assert.equal(file.mouse.right.baseSensitivity, 0.5);
    assert.equal(file.mouse.left.opticalTiltBlock, false);

    await p.openHotspot(page, 'right-mouse');
    assert.ok(await box('opticalTiltBlock').isChecked());
    await box('opticalTiltScroll').check();
    assert.ok(!(await box('opticalTiltBlock').isChecked()));
    await saveAndWait(page);
    file = app.readConfig();
    assert.equal(file.mouse.right.opticalTiltScroll, true);
    assert.equal(file.mouse.right.opticalTiltBlock, false);
  });

  await t.test('narrow window: the editor is a dialog that moves into the dock when widened', async () => {
    // The editor that is open moves from the dock into the dialog.
    await page.setViewportSize({ width: 800, height: 900 });
    const modal = page.locator('#editorModal');
    await page.waitForFunction(() => !document.getElementById('editorModal').classList.contains('hidden'));
    assert.equal(await page.locator('#editorTitle').textContent(), await p.tr(page, 'hotspots.rightMouse'));
    await page.locator('#closeEditorBtn').click();
    assert.equal(await modal.getAttribute('aria-hidden'), 'true');
    await p.openHotspot(page, 'right-home');
    assert.equal(await modal.getAttribute('aria-hidden'), 'false');
    assert.equal(await page.locator('#editorTitle').textContent(), await p.tr(page, 'hotspots.rightHome'));
    await page.keyboard.press('Escape');
    assert.equal(await modal.getAttribute('aria-hidden'), 'true');
    await p.openHotspot(page, 'right-home');
    await page.locator('#editorBackdrop').click({ position: { x: 5, y: 5 } });
    assert.equal(await modal.getAttribute('aria-hidden'), 'true');
    await p.openHotspot(page, 'right-home');
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.waitForFunction(() => document.getElementById('editorModal').classList.contains('hidden'));
    assert.equal(await page.locator('#dockEditorTitle').textContent(), await p.tr(page, 'hotspots.rightHome'));
    assert.equal(await page.locator('#editorContent').evaluate((e) => e.childElementCount), 0);
  });

  assert.deepEqual(s.errors, []);
});

test('capture from the operating system', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  const answers = [
    { ok: true, action: 'key_custom:F9', token: 'F9' },
    { ok: false, error: 'cancelled' },
    { ok: false, error: 'hook_failed' },
    null, // never answered: the page gives up after 90 s
  ];
  let sent = 0;
  await page.route('**/api/capture-key', (route) => {
    const answer = answers[sent++];
    if (answer) route.fulfill({ json: answer });
  });
  await page.clock.install();
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  await p.openHotspot(page, 'right-c');
  const native = dock.locator('.action-native-btn');
  const lastToast = async () => (await p.toasts(page)).at(-1);

  await native.click();
  await h.waitFor(async () => (await dock.locator('.action-token').textContent()) === 'F9', { message: 'the token' });
  await native.click();
  await h.waitFor(async () => (await lastToast()) === 'Cancelled', { message: 'the cancelled toast' });
  await native.click();
  await h.waitFor(async () => (await lastToast()) === 'Capture failed: Keyboard hook could not be installed',
    { message: 'the failure toast' });
  await native.click();
  await h.waitFor(() => native.isDisabled(), { message: 'the button to be disabled while waiting' });
  await page.clock.fastForward(90000);
  await h.waitFor(async () => (await lastToast()) === 'Request timed out or was aborted', { message: 'the abort toast' });
  assert.ok(await native.isEnabled());

  await page.unroute('**/api/capture-key');
  await saveAndWait(page);
  assert.equal(app.readConfig().mapping.right.C, 'key_custom:F9');
});
