'use strict';
// The page from the keyboard alone and through assistive technology: the drop-downs follow the
// listbox pattern, Tab reaches every control, and axe-core finds nothing serious or critical.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const DOCK = '#dockEditorContent';

// What the keyboard user has in front of them: the open lists, where the focus is, the option
// pointed at, and the drop-down button's own state.
const pickerState = (page, button) => button.evaluate((btn) => {
  const open = [...document.querySelectorAll('.custom-select-list')].filter((l) => !l.hidden);
  const list = document.getElementById(btn.getAttribute('aria-controls'));
  const pointed = list && document.getElementById(list.getAttribute('aria-activedescendant') || '');
  const focus = document.activeElement;
  return {
    openLists: open.length,
    expanded: btn.getAttribute('aria-expanded'),
    focus: focus === btn ? 'button' : focus === list ? 'list' : `${focus.tagName} ${focus.className}`,
    pointed: !list.hidden && pointed ? pointed.textContent : null,
    label: btn.querySelector('.custom-select-label').textContent,
  };
});

test('drop-down by keyboard', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const label = (id) => p.tr(page, `actions.${id}`);

  // The hotspot opens its editor from the keyboard and keeps the focus while the drawing is redrawn.
  await page.locator('.hotspot[data-id="right-a"]').focus();
  await page.keyboard.press('Enter');
  await page.locator(`${DOCK} .action-editor`).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'right-a');
  const button = page.locator(`${DOCK} .custom-select-btn`).first();
  const custom = await label('keyCustom');

  await t.test('the listbox pattern: roles, names, the one selected option', async () => {
    await button.focus();
    await page.keyboard.press('Enter');
    const aria = await button.evaluate((btn) => {
      const list = document.getElementById(btn.getAttribute('aria-controls'));
      const options = [...list.children];
      const name = list.getAttribute('aria-labelledby')
        ? list.getAttribute('aria-labelledby').split(' ').map((id) => document.getElementById(id).textContent).join(' ')
        : list.getAttribute('aria-label');
      return {
        popup: btn.getAttribute('aria-haspopup'),
        role: list.getAttribute('role'),
        name,
        roles: [...new Set(options.map((o) => o.getAttribute('role')))],
        selected: options.filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.textContent),
        unselected: options.filter((o) => o.getAttribute('aria-selected') === 'false').length,
        tabbable: options.filter((o) => o.tabIndex >= 0).length,
        count: options.length,
      };
    });
    assert.equal(aria.popup, 'listbox');
    assert.equal(aria.role, 'listbox');
    assert.equal(aria.name, 'Action');
    assert.deepEqual(aria.roles, ['option']);
    assert.deepEqual(aria.selected, [custom]);
    assert.equal(aria.unselected, aria.count - 1);
    assert.equal(aria.tabbable, 0, 'options are pointed at, never Tab stops');
    await page.keyboard.press('Escape');
  });

  for (const key of ['Enter', 'Space', 'Alt+ArrowDown', 'ArrowDown']) {
    await t.test(`${key} opens at the chosen option; Escape closes and gives the focus back`, async () => {
      await button.focus();
      await page.keyboard.press(key);
      assert.deepEqual(await pickerState(page, button),
        { openLists: 1, expanded: 'true', focus: 'list', pointed: custom, label: custom });
      await page.keyboard.press('Escape');
      assert.deepEqual(await pickerState(page, button),
        { openLists: 0, expanded: 'false', focus: 'button', pointed: null, label: custom });
      assert.equal(await page.locator('#dockEditorTitle').textContent(), 'A Button', 'the editor stays open');
    });
  }

  await t.test('arrows, Home and End move; Enter chooses, closes and updates the draft', async () => {
    await button.focus();
    await page.keyboard.press('Enter');
    const moves = [
      ['Home', await label('none')],
      ['ArrowDown', await label('mouseLeft')],
      ['ArrowUp', await label('none')],
      ['ArrowUp', await label('none')],  // stays on the first
      ['End', custom],
      ['ArrowDown', custom],  // stays on the last
      ['ArrowUp', await label('gyroToggle')],
      ['ArrowUp', await label('gyroHold')],
      ['ArrowUp', await label('key5')],
    ];
    for (const [key, expected] of moves) {
      await page.keyboard.press(key);
      assert.equal((await pickerState(page, button)).pointed, expected, `after ${key}`);
    }
    // The option pointed at is kept in view inside the scrolled list.
    const inView = await button.evaluate((btn) => {
      const list = document.getElementById(btn.getAttribute('aria-controls'));
      const item = document.getElementById(list.getAttribute('aria-activedescendant'));
      return item.offsetTop >= list.scrollTop && item.offsetTop + item.offsetHeight <= list.scrollTop + list.clientHeight;
    });
    assert.ok(inView);
    await page.keyboard.press('Enter');
    const five = await label('key5');
    assert.deepEqual(await pickerState(page, button),
      { openLists: 0, expanded: 'false', focus: 'button', pointed: null, label: five });
    assert.equal(await page.locator('.hotspot[data-id="right-a"] .hotspot-badge').textContent(), '5');
    assert.equal(await page.locator(`${DOCK} .action-custom-row`).isHidden(), true);
  });

  await t.test('Escape closes the editor, docked or as a dialog, and the focus goes back to its hotspot', async () => {
    const focusedHotspot = () => page.evaluate(() => document.activeElement.dataset.id || document.activeElement.id);
    await button.focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#dockEditorTitle').textContent(), await p.tr(page, 'editor.selectPromptTitle'));
    assert.equal(await focusedHotspot(), 'right-a');

    await page.setViewportSize({ width: 600, height: 900 });
    await page.locator('.hotspot[data-id="right-b"]').focus();
    await page.keyboard.press('Enter');
    await page.locator('#editorContent .action-editor').waitFor();
    assert.equal(await focusedHotspot(), 'closeEditorBtn', 'the dialog takes the focus');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#editorModal').getAttribute('aria-hidden'), 'true');
    assert.equal(await focusedHotspot(), 'right-b');
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  await t.test('Tab closes the list and moves on from its button', async () => {
    await page.locator('.language-picker .custom-select-btn').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    const after = await page.evaluate(() => ({
      open: [...document.querySelectorAll('.custom-select-list')].filter((l) => !l.hidden).length,
      focus: document.activeElement.id,
    }));
    assert.deepEqual(after, { open: 0, focus: 'serverSettingsBtn' });
  });

  assert.deepEqual(s.errors, []);
});

// Every visible, enabled control, marked so that the Tab walk can tick it off.
const markControls = (page) => page.evaluate(() => {
  const names = [];
  const all = document.querySelectorAll('button, input, select, textarea, summary, a[href], [tabindex]');
  let n = 0;
  for (const node of all) {
    node.removeAttribute('data-tab-id');
    // :disabled also holds for the controls of a disabled fieldset.
    if (node.matches(':disabled') || node.tabIndex < 0 || !node.checkVisibility({ visibilityProperty: true })) continue;
    // A group of radio buttons is one Tab stop, its checked one; the arrows choose within it.
    if (node.type === 'radio' && !node.checked &&
      document.querySelector(`input[type="radio"][name="${node.name}"]:checked`)) continue;
    node.dataset.tabId = String(++n);
    names.push(`${node.tagName.toLowerCase()}#${node.id || ''}.${node.className} ${(node.getAttribute('aria-label') || node.textContent).trim().slice(0, 30)}`);
  }
  return names;
});

async function tabWalk(page, count) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const seen = new Set();
  for (let i = 0; i < count + 10; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.dataset.tabId || null);
    if (id) seen.add(Number(id));
  }
  return seen;
}

test('every control is reachable with Tab', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 900 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  // The packet lab's cells are pinned with the mouse, a debugging aid outside this walk; its
  // summary is a control and is walked.
  for (const [what, open] of [
    ['the stick editor', () => p.openHotspot(page, 'left-stick')],
    ['the mouse editor', () => p.openHotspot(page, 'right-mouse')],
    ['the server settings', () => page.locator('#serverSettingsBtn').click()],
    ['the profiles editor', () => page.locator('#manageProfilesBtn').click()],
    ['the layers editor', () => page.locator('#manageLayersBtn').click()],
    ['the chords editor with a chord', async () => {
      await page.locator('#chordsBtn').click();
      await page.locator(`${DOCK} .ordered-list-add`).click();
    }],
    ['a button with a combination and a hold action', async () => {
      await p.openHotspot(page, 'left-zl');
      await page.locator(`${DOCK} .slot-kind[data-kind="combo"]`).click();
      await page.locator(`${DOCK} input[data-role="hold"]`).check();
    }],
  ]) {
    await t.test(`with ${what} docked`, async () => {
      await open();
      await page.locator(`${DOCK} .editor-card`).first().waitFor();
      const controls = await markControls(page);
      assert.ok(controls.length > 20, `${controls.length} controls`);
      const seen = await tabWalk(page, controls.length);
      const missed = controls.filter((_, i) => !seen.has(i + 1));
      assert.deepEqual(missed, []);
    });
  }
  assert.deepEqual(s.errors, []);
});

test('axe-core finds no serious or critical problem', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await app.api('/api/connect', { method: 'POST' });
  await h.waitFor(async () => {
    const state = await app.api('/api/state');
    return state.left.rawLength > 0 && state.right.rawLength > 0;
  }, { timeout: 20000, message: 'both simulated controllers to stream' });

  for (const lang of ['en', 'zh-CN']) {
    await t.test(`docked editor, open drop-down and packet lab, in ${lang}`, async () => {
      await page.setViewportSize({ width: 1280, height: 1000 });
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      await page.locator('#packetLabDetails summary').click();
      await page.locator('#packetLabMount .packet-value-row').first().waitFor();
      await p.openHotspot(page, 'left-stick');
      await page.locator(`${DOCK} .stick-grid`).waitFor();
      assert.deepEqual(await p.accessibilityProblems(page), []);
      await page.locator(`${DOCK} .custom-select-btn`).first().click();
      await page.locator('.custom-select-list:not([hidden])').waitFor();
      assert.deepEqual(await p.accessibilityProblems(page), [], 'with the list open');
      await page.keyboard.press('Escape');
    });

    await t.test(`narrow editor dialog, in ${lang}`, async () => {
      await page.setViewportSize({ width: 600, height: 1000 });
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      await p.openHotspot(page, 'right-home');
      await page.locator('#editorContent .action-editor').waitFor();
      assert.deepEqual(await p.accessibilityProblems(page), []);
    });
  }
  assert.deepEqual(s.errors, []);
});

test('axe-core on profiles, layers, chords and rich bindings', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  // A layer shown on the drawing (with badges that fall through), a second profile, a chord.
  await page.locator('#manageLayersBtn').click();
  await page.locator('#newLayerName').fill('Fn');
  await page.locator('#addLayerBtn').click();
  await page.locator('#manageProfilesBtn').click();
  await page.locator('#addProfileBtn').click();
  await page.locator('#chordsBtn').click();
  await dock.locator('.ordered-list-add').click();
  await page.locator('#layerList [data-layer="0"]').click();

  // The language changes in place: the edits above stay in the draft.
  for (const lang of ['en', 'zh-CN']) {
    await t.test(`in ${lang}`, async () => {
      await page.evaluate((l) => window.I18n.setLanguage(l), lang);
      const views = [
        ['a layer binding with a macro and a hold action', async () => {
          await p.openHotspot(page, 'right-a');
          await dock.locator('input[data-role="mapHere"]').check();
          await dock.locator('.slot-kind[data-kind="macro"]').first().click();
          await dock.locator('input[data-role="hold"]').check();
        }],
        ['a combination with turbo', async () => {
          await p.openHotspot(page, 'right-b');
          await dock.locator('input[data-role="mapHere"]').check();
          await dock.locator('.slot-kind[data-kind="combo"]').first().click();
          await dock.locator('input[data-role="turbo"]').check();
        }],
        ['the profiles editor with a rule', async () => {
          await page.locator('#manageProfilesBtn').click();
          await dock.locator('[data-add-rule="0"]').click();
        }],
        ['the chords editor', () => page.locator('#chordsBtn').click()],
        ['the layers editor', () => page.locator('#manageLayersBtn').click()],
        ['the question before a switch with unsaved edits', async () => {
          await page.locator('#profileList button').nth(1).click();
          await page.locator('#profileSwitchPrompt').waitFor();
        }],
      ];
      for (const [what, open] of views) {
        await open();
        assert.deepEqual(await p.accessibilityProblems(page), [], what);
      }
      await page.locator('#profileCancelSwitchBtn').click();
    });
  }
  assert.deepEqual(s.errors, []);
});
