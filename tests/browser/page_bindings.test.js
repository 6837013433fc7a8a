'use strict';
// Rich bindings from the editor to the configuration file: key combinations, macros, tap/hold,
// chords, layers and their fall-through, written in the file's documented form; and a file from
// before bindings and profiles, which loads and saves as it was.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const DOCK = '#dockEditorContent';
const TRIGGER_MEMBERS = ['press', 'hold', 'holdMs', 'doubleTap', 'doubleTapMs'];
const STICK_MEMBERS = { StickUp: 'up', StickDown: 'down', StickLeft: 'left', StickRight: 'right' };

// A stored entry in its long form: an ACTION alone is short for {press: ACTION}.
function asBinding(entry) {
  if (entry === undefined) return undefined;
  const long = entry !== null && typeof entry === 'object' && !Array.isArray(entry) &&
    TRIGGER_MEMBERS.some((member) => member in entry);
  return long ? { ...entry } : { press: entry };
}

// What a source does on the base as the file says it: a binding without press takes the mapping.
function baseBinding(file, side, source) {
  const binding = asBinding(file.bindings[side][source]) || {};
  if (binding.press === undefined) {
    binding.press = STICK_MEMBERS[source] ? file.sticks[side][STICK_MEMBERS[source]] : file.mapping[side][source];
  }
  return binding;
}

const kindButton = (scope, slot, kind) => scope.getByRole('group', { name: `Kind of ${slot}` })
  .getByRole('button', { name: kind, exact: true });

test('rich bindings reach the configuration file', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1200 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  const items = dock.locator('.ordered-list-item');
  const original = await app.api('/api/config');

  await t.test('a key combination: order, capture, reordering by keyboard, turbo', async () => {
    await p.openHotspot(page, 'left-zl');
    await kindButton(dock, 'Action', 'Combination').click();
    // Starts as Ctrl + A; the second key becomes a captured Z, a third one Shift.
    await p.chooseOption(page, items.nth(1), 'Custom Key...');
    await items.nth(1).locator('.action-listen-btn').click();
    await page.keyboard.press('KeyZ');
    await dock.getByRole('button', { name: 'Add key' }).click();
    await p.chooseOption(page, items.nth(2), await p.tr(page, 'actions.keyShift'));
    // Moved from the keyboard: the focus stays on the moved key's button.
    await dock.getByRole('button', { name: 'Move Key 3 up' }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move Key 2 up');
    // Six keys at most, two at least.
    for (let n = 4; n <= 6; n++) await dock.getByRole('button', { name: 'Add key' }).click();
    assert.ok(await dock.getByRole('button', { name: 'Add key' }).isDisabled());
    for (let n = 6; n >= 4; n--) await dock.getByRole('button', { name: `Remove Key ${n}` }).click();
    await dock.getByRole('checkbox', { name: 'Turbo' }).check();
    await dock.getByRole('spinbutton', { name: 'Turbo presses per second' }).fill('12');
    await dock.getByRole('spinbutton', { name: 'Turbo presses per second' }).press('Tab');
    assert.match(await page.locator('.hotspot[data-id="left-zl"]').getAttribute('aria-label'), /Ctrl\+Shift\+Z⟳/);
  });

  await t.test('a macro of every step kind', async () => {
    await p.openHotspot(page, 'right-a');
    await kindButton(dock, 'Action', 'Macro').click();
    const step = async (kind) => {
      await dock.getByRole('button', { name: 'Add step' }).click();
      await p.chooseOption(page, items.last(), kind);
    };
    await step('Type text');
    // Typed on a US layout: what is not printable ASCII is dropped.
    await dock.getByRole('textbox', { name: 'Text of Step 2' }).fill('Hi é!');
    await dock.getByRole('textbox', { name: 'Text of Step 2' }).press('Tab');
    await step('Wait (ms)');
    await dock.getByRole('spinbutton', { name: 'Milliseconds to wait in Step 3' }).fill('99999');
    await dock.getByRole('spinbutton', { name: 'Milliseconds to wait in Step 3' }).press('Tab');
    await step('Move pointer');
    await dock.getByRole('spinbutton', { name: 'Horizontal move of Step 4' }).fill('10');
    await dock.getByRole('spinbutton', { name: 'Vertical move of Step 4' }).fill('-5');
    await dock.getByRole('spinbutton', { name: 'Vertical move of Step 4' }).press('Tab');
    await step('Wheel (notches)');
    await dock.getByRole('spinbutton', { name: 'Wheel notches of Step 5' }).fill('-2');
    await dock.getByRole('spinbutton', { name: 'Wheel notches of Step 5' }).press('Tab');
    await step('Release');
    await p.chooseOption(page, items.last().locator('.action-editor'), await p.tr(page, 'actions.mouseLeft'));
    await dock.getByRole('button', { name: 'Move Step 6 up' }).click();
    await dock.getByRole('button', { name: 'Remove Step 1' }).click();
  });

  await t.test('tap and hold, double tap, on the base', async () => {
    await p.openHotspot(page, 'right-b');
    await dock.getByRole('checkbox', { name: 'Another action when held' }).check();
    // With a hold action the press is the tap, and its row says so.
    assert.ok(await dock.getByRole('group', { name: 'Kind of Tap action' }).isVisible());
    await p.chooseOption(page, dock.locator('.source-trigger').first(), await p.tr(page, 'actions.mouseRight'));
    await dock.getByRole('spinbutton', { name: 'Hold after (ms)' }).fill('300');
    await dock.getByRole('spinbutton', { name: 'Hold after (ms)' }).press('Tab');
    await p.openHotspot(page, 'left-stick');
    const down = dock.locator('.source-editor[data-source="left:StickDown"]');
    await down.getByRole('checkbox', { name: 'Another action on a double tap' }).check();
    await kindButton(down, 'Double-tap action', 'Profile').click();
    // A plain edit stays a plain mapping entry.
    await p.openHotspot(page, 'left-minus');
    await p.chooseOption(page, dock, await p.tr(page, 'actions.keyW'));
  });

  await t.test('a layer: its bindings, its fall-through, and an action that switches it', async () => {
    await page.locator('#manageLayersBtn').click();
    await dock.getByRole('textbox', { name: 'Name of the new layer' }).fill('Fn');
    await dock.getByRole('button', { name: 'Add layer' }).click();
    await page.locator('#layerList').getByRole('button', { name: 'Fn' }).click();
    assert.equal(await page.locator('#layerList [aria-pressed="true"]').textContent(), 'Fn');
    await p.openHotspot(page, 'left-up');
    assert.match(await dock.textContent(), /Falls through to the base: C/);
    await dock.getByRole('checkbox', { name: 'Set this control on layer Fn' }).check();
    await p.chooseOption(page, dock, await p.tr(page, 'actions.keyTab'));
    const badge = (id) => page.locator(`.hotspot[data-id="${id}"] .hotspot-badge`).first();
    assert.equal(await badge('left-up').textContent(), 'Tab');
    assert.ok(!(await badge('left-up').evaluate((b) => b.classList.contains('hotspot-badge--base'))));
    assert.ok(await badge('left-down').evaluate((b) => b.classList.contains('hotspot-badge--base')), 'the base shows through');

    await page.locator('#layerList').getByRole('button', { name: 'Base' }).click();
    await p.openHotspot(page, 'right-x');
    await kindButton(dock, 'Action', 'Layer').click();
    await p.chooseOption(page, dock.locator('.slot-layer'), 'Fn');
    await dock.locator('.slot-layer .custom-select-btn').nth(1).click();
    await page.locator('.custom-select-list:not([hidden])').getByRole('option', { name: 'Toggle on and off' }).click();
    // A renamed layer takes the actions that name it along.
    await page.locator('#manageLayersBtn').click();
    await dock.getByRole('textbox', { name: 'Name of layer Fn' }).fill('Nav');
    await dock.getByRole('textbox', { name: 'Name of layer Fn' }).press('Tab');
    assert.deepEqual(await page.locator('.hotspot[data-id="right-x"] .hotspot-badge').allTextContents(), ['[Nav]']);
  });

  await t.test('a chord', async () => {
    await page.locator('#chordsBtn').click();
    await dock.getByRole('button', { name: 'Add chord' }).click();
    await dock.getByRole('button', { name: /^Second control of Chord 1/ }).click();
    await page.locator('.custom-select-list:not([hidden])').getByRole('option', { name: 'Right A', exact: true }).click();
    await dock.getByRole('spinbutton', { name: 'Window (ms)' }).fill('80');
    await dock.getByRole('spinbutton', { name: 'Window (ms)' }).press('Tab');
    await kindButton(dock, 'Action of Chord 1', 'Profile').click();
    await p.chooseOption(page, dock.locator('.slot-profile'), 'Previous profile');
  });

  await t.test('saved as the file describes them, and shown again after a reload', async () => {
    await p.saveAndWait(page);
    const file = app.readConfig();
    assert.deepEqual(baseBinding(file, 'left', 'ZL'), { press: { combo: ['key_ctrl', 'key_shift', 'key_custom:Z'], turbo: 12 } });
    assert.deepEqual(baseBinding(file, 'right', 'A'), { press: { macro: [
      { text: 'Hi !' }, { waitMs: 10000 }, { move: [10, -5] }, { release: 'mouse_left' }, { wheel: -2 },
    ] } });
    assert.deepEqual(baseBinding(file, 'right', 'B'), { press: original.mapping.right.B, hold: 'mouse_right', holdMs: 300 });
    assert.deepEqual(baseBinding(file, 'left', 'StickDown'),
      { press: original.sticks.left.down, doubleTap: { profileStep: 'next' }, doubleTapMs: 250 });
    assert.deepEqual(baseBinding(file, 'right', 'X'), { press: { layer: 'Nav', mode: 'toggle' } });
    assert.equal(file.mapping.left.Minus, 'key_w');
    assert.equal(file.bindings.left.Minus, undefined, 'a plain id needs no binding');
    assert.equal(file.bindings.layers.length, 1);
    const fn = file.bindings.layers[0];
    assert.equal(fn.name, 'Nav');
    assert.deepEqual(asBinding(fn.left.Up), { press: 'key_tab' });
    assert.deepEqual(Object.keys(fn.left), ['Up'], 'the layer names only what it sets');
    assert.deepEqual(fn.right, {});
    assert.deepEqual(file.bindings.chords, [{ sources: ['L:ZL', 'R:A'], windowMs: 80, action: { profileStep: 'previous' } }]);
    // The active profile's entry in the list is the top level.
    const active = file.profiles.list.find((entry) => entry.name === file.profiles.active);
    assert.deepEqual(active.bindings, file.bindings);

    await page.reload();
    await p.waitForBoot(page);
    await p.openHotspot(page, 'left-zl');
    assert.equal(await kindButton(dock, 'Action', 'Combination').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(await items.locator('.custom-select-label').allTextContents(),
      [await p.tr(page, 'actions.keyCtrl'), await p.tr(page, 'actions.keyShift'), await p.tr(page, 'actions.keyCustom')]);
    assert.equal(await dock.getByRole('spinbutton', { name: 'Turbo presses per second' }).inputValue(), '12');
    await p.openHotspot(page, 'right-b');
    assert.ok(await dock.getByRole('checkbox', { name: 'Another action when held' }).isChecked());
    assert.equal(await dock.getByRole('spinbutton', { name: 'Hold after (ms)' }).inputValue(), '300');
    assert.deepEqual(await page.locator('#layerList button').allTextContents(), ['Base', 'Nav']);
  });

  await t.test('a deleted layer takes the actions that switch it along', async () => {
    await page.locator('#manageLayersBtn').click();
    await dock.getByRole('button', { name: 'Delete layer Nav' }).click();
    assert.deepEqual(await page.locator('#layerList button').allTextContents(), ['Base']);
    await p.saveAndWait(page);
    const file = app.readConfig();
    assert.deepEqual(file.bindings.layers, []);
    assert.deepEqual(baseBinding(file, 'right', 'X'), { press: 'none' });
  });

  assert.deepEqual(s.errors, []);
});

test('a file from before bindings and profiles loads, shows its mapping and saves unchanged', async (t) => {
  const old = {
    mapping: { left: { ZL: 'key_tab', Minus: 'mouse_middle' }, right: { A: 'key_custom:F5' } },
    leftStick: { deadzone: 9000, up: 'key_w' },
    mouse: { right: { enabled: true } },
  };
  const s = await h.session(t, { app: { config: old } });
  const { page, app } = s;
  const loaded = await app.api('/api/config');
  assert.deepEqual(loaded.bindings, { left: {}, right: {}, chords: [], layers: [] });
  assert.equal(loaded.profiles.active, 'Default');
  assert.deepEqual(loaded.profiles.list.map((entry) => entry.name), ['Default']);

  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const badges = (id) => page.locator(`.hotspot[data-id="${id}"] .hotspot-badge`).allTextContents();
  assert.deepEqual(await badges('left-zl'), ['Tab']);
  assert.deepEqual(await badges('right-a'), ['F5']);
  assert.equal((await badges('left-stick'))[0], 'W');
  assert.deepEqual(await page.locator('#profileList button').allTextContents(), ['Default']);
  assert.deepEqual(await page.locator('#layerList button').allTextContents(), ['Base']);
  assert.ok(!(await page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'))),
    'nothing to save straight after loading');

  await p.saveAndWait(page);
  // The page has always written the whole mapping: the buttons the file left out get their
  // defaults, as when it was read. Everything else is as the server read it.
  const file = app.readConfig();
  const { defaults } = await app.api('/api/ui-schema');
  assert.deepEqual(file.mapping, {
    left: { ...defaults.mapping.left, ...old.mapping.left },
    right: { ...defaults.mapping.right, ...old.mapping.right },
  });
  const withoutMapping = (config) => {
    const copy = structuredClone(config);
    delete copy.mapping;
    for (const entry of copy.profiles.list) delete entry.mapping;
    return copy;
  };
  assert.deepEqual(withoutMapping(file), withoutMapping(loaded));
  assert.deepEqual(file.profiles.list[0].mapping, file.mapping);
  assert.deepEqual(s.errors, []);
});
